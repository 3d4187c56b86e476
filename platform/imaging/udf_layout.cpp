#include "platform/imaging/udf_layout.h"

#include <cstdio>

#include "platform/imaging/udf_name.h"

namespace plat::imaging::detail {
namespace {

using udf::BlocksFor;

constexpr std::uint32_t kFirstUniqueId = 16;              // 1-15 are reserved; the root has 0
constexpr std::uint8_t kMetadataFileType = 250;
constexpr std::uint8_t kMirrorFileType = 251;

// A Linux mode's rwx bits as a file entry records them: the same three
// bits per class, others at bit 0, group at bit 5, owner at bit 10 (the
// change-attribute and delete bits between stay clear).
std::uint16_t UdfPermissions(std::uint32_t mode) {
  return static_cast<std::uint16_t>((mode & 07) | ((mode >> 3 & 07) << 5) | ((mode >> 6 & 07) << 10));
}

// Appends pieces at the running end of the image.
class PieceList {
 public:
  explicit PieceList(Layout* layout) : layout_(layout) {}
  std::uint64_t end() const { return end_; }
  void Add(PieceKind kind, std::uint64_t blocks, std::uint32_t index) {
    if (blocks == 0) return;
    layout_->pieces.push_back({end_, blocks, kind, index});
    end_ += blocks;
  }
  void ZeroTo(std::uint64_t block) {
    if (block > end_) Add(PieceKind::Zero, block - end_, 0);
  }
  void Fixed(const udf::Block& block) {
    layout_->fixed.push_back(block);
    Add(PieceKind::Fixed, 1, static_cast<std::uint32_t>(layout_->fixed.size() - 1));
  }

 private:
  Layout* layout_;
  std::uint64_t end_ = 0;
};

// The metadata area in block order, after the file set descriptor: each
// folder's entry and identifier blocks, then the entries of its files;
// folders depth first. Pieces are relative to the area's first block.
struct MetadataOrder {
  std::vector<Piece> pieces;
  std::vector<std::uint32_t> files;
  std::uint64_t next_unique_id = kFirstUniqueId;
};

MetadataOrder AssignMetadata(const ImageState& state, Layout* layout) {
  MetadataOrder order;
  // Sized at once: with many files, growing by doubling would hold up to
  // twice what is needed while the image is written.
  order.pieces.reserve(2 * std::size_t{state.directory_count()} + state.file_count());
  order.files.reserve(state.file_count());
  std::uint32_t lbn = 1;
  auto place = [&](PieceKind kind, std::uint32_t node, std::uint64_t blocks) {
    order.pieces.push_back({lbn, blocks, kind, node});
    lbn += static_cast<std::uint32_t>(blocks);
  };
  std::vector<std::uint32_t> folders{kRootNode};
  while (!folders.empty()) {
    const std::uint32_t folder = folders.back();
    folders.pop_back();
    const Node& f = state.node(folder);
    layout->unique_id[folder] =
        folder == kRootNode ? 0 : static_cast<std::uint32_t>(order.next_unique_id++);
    layout->entry_lbn[folder] = lbn;
    place(PieceKind::Entry, folder, 1);
    layout->data_lbn[folder] = lbn;
    place(PieceKind::DirectoryData, folder, BlocksFor(f.directory_bytes));
    for (std::uint32_t child : f.children) {
      if (state.node(child).is_directory) continue;
      layout->unique_id[child] = static_cast<std::uint32_t>(order.next_unique_id++);
      layout->entry_lbn[child] = lbn;
      place(PieceKind::Entry, child, 1);
      order.files.push_back(child);
    }
    for (auto it = f.children.rbegin(); it != f.children.rend(); ++it)
      if (state.node(*it).is_directory) folders.push_back(*it);
  }
  return order;
}

std::string VolumeLabel(FILETIME recorded) {
  const LocalTime t = ToLocalTime(recorded);
  char label[32];
  std::snprintf(label, sizeof label, "%04d%02d%02d_%02d%02d%02d", t.year, t.month, t.day, t.hour,
                t.minute, t.second);
  return label;
}

void WriteSystemArea(PieceList& out, const udf::VolumeInfo& v) {
  const bool nsr03 = v.revision >= udf::kRevision201;
  out.ZeroTo(16);
  udf::Block block{};
  udf::WriteVolumeStructure(block, "BEA01");
  out.Fixed(block);
  block = {};
  udf::WriteVolumeStructure(block, nsr03 ? "NSR03" : "NSR02");
  out.Fixed(block);
  block = {};
  udf::WriteVolumeStructure(block, "TEA01");
  out.Fixed(block);
  for (std::uint32_t first : {udf::kMainSequenceBlock, udf::kReserveSequenceBlock}) {
    out.ZeroTo(first);
    std::vector<udf::Block> sequence;
    udf::WriteMainSequence(&sequence, v, first);
    for (const udf::Block& b : sequence) out.Fixed(b);
  }
  out.ZeroTo(udf::kIntegrityBlock);
  block = {};
  udf::WriteIntegrity(block, v);
  out.Fixed(block);
  block = {};
  udf::WriteTerminating(block, v.revision, udf::kIntegrityBlock + 1);
  out.Fixed(block);
  out.ZeroTo(udf::kFirstAnchorBlock);
  block = {};
  udf::WriteAnchor(block, v.revision, udf::kFirstAnchorBlock);
  out.Fixed(block);
}

void EmitMetadata(PieceList& out, const MetadataOrder& order, const udf::VolumeInfo& v) {
  udf::Block file_set{};
  udf::WriteFileSet(file_set, v);
  out.Fixed(file_set);
  for (const Piece& p : order.pieces) out.Add(p.kind, p.blocks, p.index);
}

void EmitMetadataFileEntries(PieceList& out, const udf::VolumeInfo& v, FILETIME recorded) {
  udf::EntryInfo e;
  e.length = std::uint64_t{v.metadata_blocks} * udf::kBlockSize;
  e.created = e.accessed = e.modified = recorded;
  for (const std::uint8_t type : {kMetadataFileType, kMirrorFileType}) {
    e.file_type = type;
    e.location = v.metadata_entry_lbn + (type == kMirrorFileType ? 1 : 0);
    e.data_lbn = type == kMirrorFileType && v.duplicate_metadata ? v.metadata_blocks : 0;
    udf::Block block{};
    udf::WriteFileEntry(block, v.revision, e);
    out.Fixed(block);
  }
}

}  // namespace

std::shared_ptr<const Layout> LayOut(const ImageState& state, FILETIME recorded) {
  auto layout = std::make_shared<Layout>();
  const udf::Geometry g = state.geometry();
  const udf::Usage& u = state.usage();
  const bool metadata_partition = udf::HasMetadataPartition(g);
  layout->revision = g.revision;
  layout->total_blocks = udf::TotalBlocks(g, u);
  layout->entry_partition = metadata_partition ? 1 : 0;
  layout->entry_lbn.assign(state.node_count(), 0);
  layout->data_lbn.assign(state.node_count(), 0);
  layout->unique_id.assign(state.node_count(), 0);

  const MetadataOrder order = AssignMetadata(state, layout.get());
  std::uint64_t data_lbn = metadata_partition ? udf::MetadataAreaBlocks(g, u) : u.metadata_blocks;
  for (std::uint32_t file : order.files) {
    layout->data_lbn[file] = static_cast<std::uint32_t>(data_lbn);
    data_lbn += BlocksFor(state.node(file).size);
  }

  udf::VolumeInfo v;
  v.revision = g.revision;
  v.recorded = recorded;
  v.label = VolumeLabel(recorded);
  v.partition_start = udf::PartitionStart(g);
  v.partition_blocks = static_cast<std::uint32_t>(udf::PartitionBlocks(g, u));
  v.metadata_partition = metadata_partition;
  v.metadata_blocks = static_cast<std::uint32_t>(udf::MetadataFileBlocks(u));
  v.duplicate_metadata = g.redundant_metadata;
  v.metadata_entry_lbn = v.metadata_blocks * (g.redundant_metadata ? 2 : 1);
  v.root_entry_lbn = layout->entry_lbn[kRootNode];
  v.next_unique_id = order.next_unique_id;
  v.files = state.file_count();
  v.directories = state.directory_count();

  // The metadata once or twice, one piece per file's data, and a few dozen
  // fixed and zero pieces around them.
  constexpr std::size_t kOtherPieces = 64;
  const std::size_t metadata_copies = metadata_partition && v.duplicate_metadata ? 2 : 1;
  layout->pieces.reserve(metadata_copies * order.pieces.size() + order.files.size() + kOtherPieces);
  PieceList out(layout.get());
  WriteSystemArea(out, v);
  out.ZeroTo(v.partition_start);
  EmitMetadata(out, order, v);
  if (metadata_partition) {
    out.ZeroTo(v.partition_start + v.metadata_blocks);
    if (v.duplicate_metadata) {
      EmitMetadata(out, order, v);
      out.ZeroTo(v.partition_start + 2ULL * v.metadata_blocks);
    }
    EmitMetadataFileEntries(out, v, recorded);
  }
  for (std::uint32_t file : order.files)
    out.Add(PieceKind::FileData, BlocksFor(state.node(file).size), file);
  out.ZeroTo(layout->total_blocks - 1);
  udf::Block anchor{};
  udf::WriteAnchor(anchor, v.revision, static_cast<std::uint32_t>(layout->total_blocks - 1));
  out.Fixed(anchor);
  return layout;
}

void WriteNodeEntry(udf::Block& block, const ImageState& state, const Layout& layout,
                    std::uint32_t node) {
  const Node& n = state.node(node);
  udf::EntryInfo e;
  e.location = layout.entry_lbn[node];
  e.unique_id = layout.unique_id[node];
  e.data_lbn = layout.data_lbn[node];
  e.created = n.created;
  e.accessed = n.accessed;
  e.modified = n.modified;
  if (n.is_directory) {
    e.file_type = 4;
    e.length = n.directory_bytes;
    e.link_count = static_cast<std::uint16_t>(1 + n.child_directories);
  } else {
    e.file_type = 5;
    e.length = n.size;
    // With a metadata partition the data lies outside the entry's partition.
    e.form = layout.entry_partition ? udf::AdForm::Long : udf::AdForm::Short;
  }
  e.permissions = UdfPermissions(n.permissions);
  udf::WriteFileEntry(block, layout.revision, e);
}

std::vector<std::uint8_t> DirectoryData(const ImageState& state, const Layout& layout,
                                        std::uint32_t node) {
  const Node& folder = state.node(node);
  std::vector<std::uint8_t> data;
  data.reserve(folder.directory_bytes);
  const std::uint32_t first = layout.data_lbn[node];
  udf::IdentifierInfo id;
  id.partition_ref = layout.entry_partition;
  id.parent = id.directory = true;
  id.entry_lbn = layout.entry_lbn[folder.parent];
  id.unique_id = layout.unique_id[folder.parent];
  udf::AppendIdentifier(&data, layout.revision, first, id);
  id.parent = false;
  for (std::uint32_t child : folder.children) {
    const Node& c = state.node(child);
    udf::EncodeFileIdentifier(c.name, &id.compressed_name);
    id.directory = c.is_directory;
    id.hidden = c.hidden;
    id.entry_lbn = layout.entry_lbn[child];
    id.unique_id = layout.unique_id[child];
    udf::AppendIdentifier(&data, layout.revision, first, id);
  }
  return data;
}

}  // namespace plat::imaging::detail
