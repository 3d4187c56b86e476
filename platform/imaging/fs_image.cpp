#include "platform/imaging/fs_image.h"

#include <algorithm>

#include "platform/fs/file_operations.h"
#include "platform/imaging/image_state.h"
#include "platform/imaging/media_defaults.h"
#include "platform/imaging/result_stream.h"
#include "platform/imaging/udf_layout.h"

namespace plat::imaging {
namespace {

using detail::ImageState;
using detail::Node;

constexpr std::int32_t kRevisions[] = {udf::kRevision102, udf::kRevision150, udf::kRevision201,
                                       udf::kRevision250};

// Stores `value` through `out` when there is one.
template <class T, class V>
HRESULT Give(T* out, const V& value) {
  if (!out) return E_POINTER;
  *out = static_cast<T>(value);
  return S_OK;
}

std::int32_t Clamp32(std::uint64_t value) {
  return static_cast<std::int32_t>(std::min<std::uint64_t>(value, INT32_MAX));
}

}  // namespace

// ---- items ---------------------------------------------------------------

namespace detail {

// Runs `action` on the node of a live item.
template <class Action>
HRESULT WithNode(const std::shared_ptr<ImageState>& state, const FsiItem& item, Action action) {
  if (!state || !state->IsLive(item)) return IMAGE_E_NOT_FOUND;
  return action(*state, state->node(ImageState::NodeOf(item)));
}

}  // namespace detail

using detail::WithNode;

HRESULT FsiItem::get_Name(std::string* name) const {
  return WithNode(state_, *this, [&](ImageState&, Node& n) { return Give(name, n.name); });
}

HRESULT FsiItem::get_FullPath(std::string* path) const {
  return WithNode(state_, *this,
                  [&](ImageState& s, Node&) { return Give(path, s.FullPath(node_)); });
}

bool FsiItem::IsDirectory() const {
  return state_ && state_->IsLive(*this) && state_->node(node_).is_directory;
}

HRESULT FsiItem::AsDirectory(FsiDirectoryItem* directory) const {
  if (!directory) return E_POINTER;
  return WithNode(state_, *this, [&](ImageState& s, Node& n) {
    if (!n.is_directory) return IMAGE_E_NOT_A_DIRECTORY;
    s.Bind(directory, node_);
    return S_OK;
  });
}

template <class T>
HRESULT GetField(const std::shared_ptr<ImageState>& state, const FsiItem& item, T Node::*field,
                 T* value) {
  return WithNode(state, item, [&](ImageState&, Node& n) { return Give(value, n.*field); });
}

template <class T>
HRESULT PutField(const std::shared_ptr<ImageState>& state, const FsiItem& item, T Node::*field,
                 T value) {
  return WithNode(state, item, [&](ImageState& s, Node& n) {
    if (s.frozen()) return IMAGE_E_READ_ONLY;
    n.*field = value;
    return S_OK;
  });
}

HRESULT FsiItem::get_CreationTime(FILETIME* t) const { return GetField(state_, *this, &Node::created, t); }
HRESULT FsiItem::put_CreationTime(FILETIME t) { return PutField(state_, *this, &Node::created, t); }
HRESULT FsiItem::get_LastAccessedTime(FILETIME* t) const {
  return GetField(state_, *this, &Node::accessed, t);
}
HRESULT FsiItem::put_LastAccessedTime(FILETIME t) { return PutField(state_, *this, &Node::accessed, t); }
HRESULT FsiItem::get_LastModifiedTime(FILETIME* t) const {
  return GetField(state_, *this, &Node::modified, t);
}
HRESULT FsiItem::put_LastModifiedTime(FILETIME t) { return PutField(state_, *this, &Node::modified, t); }
HRESULT FsiItem::get_IsHidden(bool* hidden) const { return GetField(state_, *this, &Node::hidden, hidden); }
HRESULT FsiItem::put_IsHidden(bool hidden) { return PutField(state_, *this, &Node::hidden, hidden); }
HRESULT FsiItem::get_Permissions(std::uint32_t* mode) const {
  return GetField(state_, *this, &Node::permissions, mode);
}
HRESULT FsiItem::put_Permissions(std::uint32_t mode) {
  return PutField(state_, *this, &Node::permissions, mode & 0777u);
}

HRESULT FsiDirectoryItem::AddDirectory(const std::string& path) {
  return WithNode(state_, *this,
                  [&](ImageState& s, Node&) { return s.AddDirectory(node_, path); });
}

HRESULT FsiDirectoryItem::AddFile(const std::string& path, IStream* data) {
  return WithNode(state_, *this,
                  [&](ImageState& s, Node&) { return s.AddFile(node_, path, data); });
}

HRESULT FsiDirectoryItem::get_Item(const std::string& path, FsiItem* item) const {
  if (!item) return E_POINTER;
  return WithNode(state_, *this, [&](ImageState& s, Node&) {
    std::uint32_t found = 0;
    if (HRESULT hr = s.Locate(node_, path, &found); FAILED(hr)) return hr;
    s.Bind(item, found);
    return S_OK;
  });
}

HRESULT FsiDirectoryItem::Remove(const std::string& path) {
  return WithNode(state_, *this, [&](ImageState& s, Node&) { return s.Remove(node_, path); });
}

// ---- result --------------------------------------------------------------

HRESULT FileSystemImageResult::get_BlockSize(std::int32_t* bytes) const {
  return Give(bytes, udf::kBlockSize);
}

HRESULT FileSystemImageResult::get_TotalBlocks(std::int32_t* blocks) const {
  return Give(blocks, total_blocks_);
}

HRESULT FileSystemImageResult::get_ImageStream(IStream** stream) const {
  if (!stream) return E_POINTER;
  if (!stream_) return E_UNEXPECTED;
  *stream = ComPtr<IStream>(stream_).Detach();
  return S_OK;
}

// ---- image ---------------------------------------------------------------

FileSystemImage::FileSystemImage() : state_(std::make_shared<ImageState>()) {}
FileSystemImage::~FileSystemImage() = default;

HRESULT FileSystemImage::ChooseImageDefaults(const CurrentMedium& medium) {
  if (!state_->LayoutOpen()) return IMAGE_E_LAYOUT_FIXED;
  if (medium.free_blocks < 0) return E_INVALIDARG;
  state_->settings.free_blocks = medium.free_blocks;
  state_->settings.ecc_blocks = EccBlocksForMediaType(medium.physical_type);
  return S_OK;
}

HRESULT FileSystemImage::ChooseImageDefaultsForMediaType(int physical_type) {
  if (!state_->LayoutOpen()) return IMAGE_E_LAYOUT_FIXED;
  MediaDefaults defaults;
  if (!DefaultsForMediaType(physical_type, &defaults)) return E_INVALIDARG;
  state_->settings.free_blocks = defaults.free_blocks;
  state_->settings.ecc_blocks = defaults.ecc_blocks;
  return S_OK;
}

HRESULT FileSystemImage::get_FileSystemsToCreate(std::int32_t* file_systems) const {
  return Give(file_systems, FsiFileSystemUDF);
}

HRESULT FileSystemImage::put_FileSystemsToCreate(std::int32_t file_systems) {
  return file_systems == FsiFileSystemUDF ? S_OK : E_INVALIDARG;
}

HRESULT FileSystemImage::get_UDFRevision(std::int32_t* revision) const {
  return Give(revision, state_->settings.revision);
}

HRESULT FileSystemImage::put_UDFRevision(std::int32_t revision) {
  if (std::find(std::begin(kRevisions), std::end(kRevisions), revision) == std::end(kRevisions))
    return E_INVALIDARG;
  if (revision == state_->settings.revision) return S_OK;
  if (!state_->LayoutOpen()) return IMAGE_E_LAYOUT_FIXED;
  state_->settings.revision = revision;
  return S_OK;
}

HRESULT FileSystemImage::get_UDFRevisionsSupported(std::vector<std::int32_t>* revisions) const {
  return Give(revisions, std::vector<std::int32_t>(std::begin(kRevisions), std::end(kRevisions)));
}

HRESULT FileSystemImage::get_CreateRedundantUdfMetadataFiles(bool* redundant) const {
  return Give(redundant, state_->settings.redundant_metadata);
}

HRESULT FileSystemImage::put_CreateRedundantUdfMetadataFiles(bool redundant) {
  if (redundant == state_->settings.redundant_metadata) return S_OK;
  if (!state_->LayoutOpen()) return IMAGE_E_LAYOUT_FIXED;
  state_->settings.redundant_metadata = redundant;
  return S_OK;
}

HRESULT FileSystemImage::get_FreeMediaBlocks(std::int32_t* blocks) const {
  return Give(blocks, state_->settings.free_blocks);
}

HRESULT FileSystemImage::put_FreeMediaBlocks(std::int32_t blocks) {
  if (blocks < 0) return E_INVALIDARG;
  if (state_->frozen()) return IMAGE_E_READ_ONLY;
  state_->settings.free_blocks = blocks;
  return S_OK;
}

HRESULT FileSystemImage::get_UsedBlocks(std::int32_t* blocks) const {
  return Give(blocks, Clamp32(state_->UsedBlocks()));
}

HRESULT FileSystemImage::get_SessionStartBlock(std::int32_t* block) const { return Give(block, 0); }

HRESULT FileSystemImage::get_StageFiles(bool* stage) const {
  return Give(stage, state_->settings.stage_files);
}

HRESULT FileSystemImage::put_StageFiles(bool stage) {
  state_->settings.stage_files = stage;
  return S_OK;
}

HRESULT FileSystemImage::get_WorkingDirectory(std::string* folder) const {
  return Give(folder, state_->settings.working_directory);
}

HRESULT FileSystemImage::put_WorkingDirectory(const std::string& folder) {
  if (!fs::PathIsDirectory(folder)) return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
  state_->settings.working_directory = folder;
  return S_OK;
}

HRESULT FileSystemImage::get_ChangePoint(std::int32_t* change_point) const {
  return Give(change_point, state_->ChangePoint());
}

HRESULT FileSystemImage::RollbackToChangePoint(std::int32_t change_point) {
  return state_->Rollback(change_point);
}

HRESULT FileSystemImage::Exists(const std::string& path, FsiItemType* type) const {
  if (!type) return E_POINTER;
  std::uint32_t node = 0;
  const HRESULT hr = state_->Locate(detail::kRootNode, path, &node);
  if (hr == IMAGE_E_NOT_FOUND || hr == IMAGE_E_NOT_A_DIRECTORY) return Give(type, FsiItemType::NotFound);
  if (FAILED(hr)) return hr;
  return Give(type, state_->node(node).is_directory ? FsiItemType::Directory : FsiItemType::File);
}

HRESULT FileSystemImage::get_Root(FsiDirectoryItem* root) const {
  if (!root) return E_POINTER;
  state_->Bind(root, detail::kRootNode);
  return S_OK;
}

HRESULT FileSystemImage::get_DirectoryCount(std::int32_t* count) const {
  return Give(count, state_->directory_count());
}

HRESULT FileSystemImage::get_FileCount(std::int32_t* count) const {
  return Give(count, state_->file_count());
}

HRESULT FileSystemImage::CreateResultImage(FileSystemImageResult* result) {
  if (!result) return E_POINTER;
  if (state_->UsedBlocks() > INT32_MAX) return IMAPI_E_IMAGE_SIZE_LIMIT;
  state_->Freeze();
  std::shared_ptr<const detail::Layout> layout = detail::LayOut(*state_, CurrentFileTime());
  result->total_blocks_ = static_cast<std::int32_t>(layout->total_blocks);
  result->stream_ = detail::MakeResultStream(state_, std::move(layout));
  return S_OK;
}

}  // namespace plat::imaging
