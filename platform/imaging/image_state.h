#pragma once
// The inside of a UdfImage: its settings, the tree of folders and
// files, the journal of adds and removes that change points refer to, and
// the running block counters. Every change keeps the counters exact in O(1)
// (finding an item costs O(depth)), so UsedBlocks is a formula over them.

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/base/stream.h"
#include "platform/imaging/fs_image.h"
#include "platform/imaging/stash_file.h"
#include "platform/imaging/udf_geometry.h"

namespace plat::imaging::detail {

inline constexpr std::uint32_t kRootNode = 0;

// One file or folder. Nodes are never moved in memory, so the name can be
// viewed by the lookup index.
struct Node {
  std::string name;                 // UTF-8 as given
  std::uint32_t parent = kRootNode;
  std::uint64_t serial = 0;         // never reused: tells stale item handles
  bool is_directory = false;
  bool hidden = false;
  std::uint32_t permissions = 0;    // rwx bits for owner, group and others (0777)
  bool attached = false;            // false once removed (the journal may bring it back)
  std::uint8_t identifier_bytes = 0;  // compressed name length (L_FI)
  FILETIME created = 0, accessed = 0, modified = 0;
  // Folders: children in the order of their identifier descriptors.
  std::vector<std::uint32_t> children;
  std::uint64_t directory_bytes = udf::kEmptyDirectoryBytes;
  std::uint32_t child_directories = 0;
  // Files: the data is `source` from its start, or the stash at `stash_offset`.
  std::uint64_t size = 0;
  ComPtr<IStream> source;
  std::uint64_t stash_offset = 0;
};

struct ImageSettings {
  std::int32_t revision = udf::kRevision102;
  bool redundant_metadata = true;
  std::int32_t free_blocks = 0;
  std::uint32_t ecc_blocks = 1;
  bool stage_files = true;
  std::string working_directory;
};

class ImageState : public std::enable_shared_from_this<ImageState> {
 public:
  ImageState();

  ImageSettings settings;
  udf::Geometry geometry() const;
  std::uint64_t UsedBlocks() const;
  const udf::Usage& usage() const { return usage_; }
  // Whether settings that change the layout may still change.
  bool LayoutOpen() const { return nodes_.size() == 1; }
  bool frozen() const { return frozen_; }
  void Freeze() { frozen_ = true; }

  std::uint32_t directory_count() const { return directories_; }
  std::uint32_t file_count() const { return files_; }
  const Node& node(std::uint32_t id) const { return nodes_[id]; }
  Node& node(std::uint32_t id) { return nodes_[id]; }
  std::size_t node_count() const { return nodes_.size(); }
  const std::shared_ptr<StashFile>& stash() const { return stash_; }

  // Item handles.
  void Bind(ImageItem* item, std::uint32_t node);
  bool IsLive(const ImageItem& item) const;
  static std::uint32_t NodeOf(const ImageItem& item) { return item.node_; }

  HRESULT Locate(std::uint32_t base, std::string_view path, std::uint32_t* node) const;
  HRESULT AddDirectory(std::uint32_t base, std::string_view path);
  HRESULT AddFile(std::uint32_t base, std::string_view path, IStream* data);
  HRESULT Remove(std::uint32_t base, std::string_view path);

  std::int32_t ChangePoint() const { return static_cast<std::int32_t>(journal_.size()); }
  HRESULT Rollback(std::int32_t change_point);

  std::string FullPath(std::uint32_t node) const;

 private:
  struct ChildKey {
    std::uint32_t parent;
    std::string_view name;
    bool operator==(const ChildKey&) const = default;
  };
  struct ChildKeyHash {
    std::size_t operator()(const ChildKey& key) const;
  };
  enum class Change : std::uint8_t { Added, Removed };
  struct JournalEntry {
    Change change;
    std::uint32_t node;
    std::uint32_t position;  // index among the parent's children
  };
  // A new item's parent and its checked name.
  struct Placement {
    std::uint32_t parent = kRootNode;
    std::string name;
    std::uint8_t identifier_bytes = 0;
  };

  HRESULT Walk(std::uint32_t from, std::string_view names, std::uint32_t* node) const;
  HRESULT PlaceNew(std::uint32_t base, std::string_view path, Placement* placement) const;
  HRESULT CheckRoom(const Placement& placement, std::uint64_t own_metadata,
                    std::uint64_t own_data) const;
  std::uint32_t Create(const Placement& placement, bool is_directory);
  void Attach(std::uint32_t id, std::uint32_t position);
  std::uint32_t Detach(std::uint32_t id);
  void Destroy(std::uint32_t id);
  std::uint32_t Child(std::uint32_t parent, std::string_view name) const;

  std::deque<Node> nodes_;
  std::unordered_map<ChildKey, std::uint32_t, ChildKeyHash> index_;
  std::vector<JournalEntry> journal_;
  udf::Usage usage_;
  std::uint32_t directories_ = 1;
  std::uint32_t files_ = 0;
  std::uint64_t next_serial_ = 1;
  std::shared_ptr<StashFile> stash_;
  bool frozen_ = false;
};

}  // namespace plat::imaging::detail
