#include "platform/imaging/image_state.h"

#include <algorithm>
#include <cstdlib>
#include <functional>

#include "platform/fs/unique_file.h"
#include "platform/imaging/media_defaults.h"
#include "platform/imaging/udf_name.h"

namespace plat::imaging::detail {
namespace {

using udf::BlocksFor;

// Blocks an item takes in the metadata area itself: its file entry and, for
// a folder, its identifier blocks.
std::uint64_t OwnMetadataBlocks(const Node& n) {
  return 1 + (n.is_directory ? BlocksFor(n.directory_bytes) : 0);
}

std::uint64_t OwnDataBlocks(const Node& n) { return n.is_directory ? 0 : BlocksFor(n.size); }

}  // namespace

std::size_t ImageState::ChildKeyHash::operator()(const ChildKey& key) const {
  return std::hash<std::string_view>()(key.name) * 31 + key.parent;
}

ImageState::ImageState() {
  MediaDefaults cd;
  DefaultsForMediaType(kMediaCdR, &cd);
  settings.free_blocks = cd.free_blocks;
  settings.working_directory = plat::SystemTempFolder();
  Node& root = nodes_.emplace_back();
  root.is_directory = true;
  root.permissions = kDefaultFolderPermissions;
  root.attached = true;
  root.serial = next_serial_++;
  root.created = root.accessed = root.modified = CurrentFileTime();
  // The file set descriptor, the root's entry and its one identifier block.
  usage_.metadata_blocks = 1 + OwnMetadataBlocks(root);
}

udf::Geometry ImageState::geometry() const {
  return {settings.revision, settings.redundant_metadata, settings.ecc_blocks};
}

std::uint64_t ImageState::UsedBlocks() const { return udf::TotalBlocks(geometry(), usage_); }

void ImageState::Bind(ImageItem* item, std::uint32_t node) {
  item->state_ = shared_from_this();
  item->node_ = node;
  item->serial_ = nodes_[node].serial;
}

bool ImageState::IsLive(const ImageItem& item) const {
  return item.state_.get() == this && item.node_ < nodes_.size() &&
         nodes_[item.node_].serial == item.serial_ && nodes_[item.node_].attached;
}

std::uint32_t ImageState::Child(std::uint32_t parent, std::string_view name) const {
  const auto found = index_.find(ChildKey{parent, name});
  return found == index_.end() ? kRootNode : found->second;
}

HRESULT ImageState::Walk(std::uint32_t from, std::string_view names, std::uint32_t* node) const {
  std::uint32_t at = from;
  std::string checked;
  // Every name between separators counts: "a//b" and "a/" hold an empty one.
  for (std::size_t start = 0; !names.empty();) {
    const std::size_t slash = names.find('/', start);
    const std::string_view name = names.substr(start, slash - start);
    if (HRESULT hr = udf::EncodeFileIdentifier(name, &checked); FAILED(hr)) return hr;
    if (!nodes_[at].is_directory) return IMAGE_E_NOT_A_DIRECTORY;
    at = Child(at, name);
    if (at == kRootNode) return IMAGE_E_NOT_FOUND;
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  *node = at;
  return S_OK;
}

HRESULT ImageState::Locate(std::uint32_t base, std::string_view path, std::uint32_t* node) const {
  if (!path.empty() && path.front() == '/') return Walk(kRootNode, path.substr(1), node);
  return Walk(base, path, node);
}

HRESULT ImageState::PlaceNew(std::uint32_t base, std::string_view path,
                             Placement* placement) const {
  if (frozen_) return IMAGE_E_READ_ONLY;
  const std::size_t slash = path.rfind('/');
  const std::string_view leaf = slash == std::string_view::npos ? path : path.substr(slash + 1);
  std::string compressed;
  if (HRESULT hr = udf::EncodeFileIdentifier(leaf, &compressed); FAILED(hr)) return hr;
  std::uint32_t parent = base;
  if (slash != std::string_view::npos) {
    if (HRESULT hr = Locate(base, path.substr(0, slash + (slash == 0 ? 1 : 0)), &parent); FAILED(hr))
      return hr;
  }
  if (!nodes_[parent].is_directory) return IMAGE_E_NOT_A_DIRECTORY;
  if (Child(parent, leaf) != kRootNode) return IMAGE_E_ALREADY_EXISTS;
  placement->parent = parent;
  placement->name = std::string(leaf);
  placement->identifier_bytes = static_cast<std::uint8_t>(compressed.size());
  return S_OK;
}

HRESULT ImageState::CheckRoom(const Placement& placement, std::uint64_t own_metadata,
                              std::uint64_t own_data) const {
  const Node& parent = nodes_[placement.parent];
  const std::uint64_t grown =
      parent.directory_bytes + udf::IdentifierDescriptorBytes(placement.identifier_bytes);
  udf::Usage after = usage_;
  after.metadata_blocks += BlocksFor(grown) - BlocksFor(parent.directory_bytes) + own_metadata;
  after.data_blocks += own_data;
  const auto limit = static_cast<std::uint64_t>(std::max(settings.free_blocks, 0));
  return udf::Fits(geometry(), after, limit) ? S_OK : IMAGE_E_SIZE_LIMIT;
}

std::uint32_t ImageState::Create(const Placement& placement, bool is_directory) {
  const auto id = static_cast<std::uint32_t>(nodes_.size());
  Node& n = nodes_.emplace_back();
  n.name = placement.name;
  n.parent = placement.parent;
  n.identifier_bytes = placement.identifier_bytes;
  n.is_directory = is_directory;
  n.permissions = is_directory ? kDefaultFolderPermissions : kDefaultFilePermissions;
  n.serial = next_serial_++;
  n.created = n.accessed = n.modified = CurrentFileTime();
  return id;
}

void ImageState::Attach(std::uint32_t id, std::uint32_t position) {
  Node& n = nodes_[id];
  Node& parent = nodes_[n.parent];
  const std::uint64_t before = BlocksFor(parent.directory_bytes);
  parent.directory_bytes += udf::IdentifierDescriptorBytes(n.identifier_bytes);
  usage_.metadata_blocks += BlocksFor(parent.directory_bytes) - before + OwnMetadataBlocks(n);
  usage_.data_blocks += OwnDataBlocks(n);
  parent.children.insert(parent.children.begin() + position, id);
  if (n.is_directory) {
    ++parent.child_directories;
    ++directories_;
  } else {
    ++files_;
  }
  index_.emplace(ChildKey{n.parent, n.name}, id);
  n.attached = true;
}

std::uint32_t ImageState::Detach(std::uint32_t id) {
  Node& n = nodes_[id];
  Node& parent = nodes_[n.parent];
  const auto at = std::find(parent.children.rbegin(), parent.children.rend(), id);
  const auto position = static_cast<std::uint32_t>(parent.children.rend() - at - 1);
  parent.children.erase(parent.children.begin() + position);
  const std::uint64_t before = BlocksFor(parent.directory_bytes);
  parent.directory_bytes -= udf::IdentifierDescriptorBytes(n.identifier_bytes);
  usage_.metadata_blocks -= before - BlocksFor(parent.directory_bytes) + OwnMetadataBlocks(n);
  usage_.data_blocks -= OwnDataBlocks(n);
  if (n.is_directory) {
    --parent.child_directories;
    --directories_;
  } else {
    --files_;
  }
  index_.erase(ChildKey{n.parent, n.name});
  n.attached = false;
  return position;
}

// Drops the newest node for good, and its staged copy when that is the
// last one in the stash.
void ImageState::Destroy(std::uint32_t id) {
  const Node& n = nodes_[id];
  if (!n.is_directory && !n.source && stash_ && n.stash_offset + n.size == stash_->size())
    stash_->Shrink(n.stash_offset);
  nodes_.pop_back();
}

HRESULT ImageState::AddDirectory(std::uint32_t base, std::string_view path) {
  Placement placement;
  if (HRESULT hr = PlaceNew(base, path, &placement); FAILED(hr)) return hr;
  if (HRESULT hr = CheckRoom(placement, 1 + BlocksFor(udf::kEmptyDirectoryBytes), 0); FAILED(hr))
    return hr;
  const std::uint32_t id = Create(placement, true);
  const auto position = static_cast<std::uint32_t>(nodes_[placement.parent].children.size());
  Attach(id, position);
  journal_.push_back({Change::Added, id, position});
  return S_OK;
}

HRESULT ImageState::AddFile(std::uint32_t base, std::string_view path, IStream* data) {
  if (!data) return E_POINTER;
  Placement placement;
  if (HRESULT hr = PlaceNew(base, path, &placement); FAILED(hr)) return hr;
  STATSTG stat;
  if (HRESULT hr = data->Stat(&stat, STATFLAG_NONAME); FAILED(hr)) return hr;
  if (stat.cbSize > udf::kMaxFileExtents * udf::kMaxExtentBytes) return IMAGE_E_FILE_TOO_LARGE;
  if (HRESULT hr = CheckRoom(placement, 1, BlocksFor(stat.cbSize)); FAILED(hr)) return hr;

  std::uint64_t stash_offset = 0;
  if (settings.stage_files) {
    if (!stash_) {
      if (HRESULT hr = StashFile::Create(settings.working_directory, &stash_); FAILED(hr)) return hr;
    }
    if (HRESULT hr = stash_->Append(data, stat.cbSize, &stash_offset); FAILED(hr)) return hr;
  }
  const std::uint32_t id = Create(placement, false);
  Node& n = nodes_[id];
  n.size = stat.cbSize;
  if (settings.stage_files) {
    n.stash_offset = stash_offset;
  } else {
    n.source = ComPtr<IStream>::Share(data);
  }
  if (stat.mtime) n.modified = stat.mtime;
  if (stat.atime) n.accessed = stat.atime;
  if (stat.ctime) n.created = stat.ctime;
  const auto position = static_cast<std::uint32_t>(nodes_[placement.parent].children.size());
  Attach(id, position);
  journal_.push_back({Change::Added, id, position});
  return S_OK;
}

HRESULT ImageState::Remove(std::uint32_t base, std::string_view path) {
  if (frozen_) return IMAGE_E_READ_ONLY;
  std::uint32_t id = kRootNode;
  if (HRESULT hr = Locate(base, path, &id); FAILED(hr)) return hr;
  if (id == kRootNode) return IMAGE_E_INVALID_NAME;
  if (!nodes_[id].children.empty()) return IMAGE_E_DIRECTORY_NOT_EMPTY;
  const std::uint32_t position = Detach(id);
  journal_.push_back({Change::Removed, id, position});
  return S_OK;
}

HRESULT ImageState::Rollback(std::int32_t change_point) {
  if (frozen_) return IMAGE_E_READ_ONLY;
  if (change_point < 0 || static_cast<std::size_t>(change_point) > journal_.size())
    return E_INVALIDARG;
  while (journal_.size() > static_cast<std::size_t>(change_point)) {
    const JournalEntry entry = journal_.back();
    journal_.pop_back();
    if (entry.change == Change::Removed) {
      Attach(entry.node, entry.position);
    } else {
      Detach(entry.node);
      Destroy(entry.node);
    }
  }
  return S_OK;
}

std::string ImageState::FullPath(std::uint32_t node) const {
  if (node == kRootNode) return "/";
  std::string path;
  for (std::uint32_t at = node; at != kRootNode; at = nodes_[at].parent)
    path.insert(0, "/" + nodes_[at].name);
  return path;
}

}  // namespace plat::imaging::detail
