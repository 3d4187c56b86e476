/*
 * Implements the image's public objects as handles over one detail::ImageState held through a
 * shared_ptr. UdfImage creates the state, and each ImageItem or ImageFolder holds the same pointer
 * plus a node index set by ImageState::Bind, so items keep the state alive after the UdfImage is
 * gone. Every item call goes through WithNode or ReadField, which check that the item is still
 * live before touching its node. On UdfImage, LayoutOpen fences the layout settings and frozen
 * fences content changes. Finish freezes the state, lays it out and hands back a stream that
 * shares it.
 */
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

// The revisions SetUdfRevision accepts and SupportedUdfRevisions returns, in this order.
constexpr std::int32_t kRevisions[] = {udf::kRevision102, udf::kRevision150, udf::kRevision201,
                                       udf::kRevision250};

std::int32_t Clamp32(std::uint64_t value) {
  // Caps rather than wraps: 3,000,000,000 reads as 2,147,483,647 instead of a negative count.
  return static_cast<std::int32_t>(std::min<std::uint64_t>(value, INT32_MAX));
}

}  // namespace

// ---- items ---------------------------------------------------------------

namespace detail {

// Runs `action` on the node of a live item.
template <class Action>
HRESULT WithNode(const std::shared_ptr<ImageState>& state, const ImageItem& item, Action action) {
  // A handle never bound has no state, and a node that IsLive rejects is not reached.
  if (!state || !state->IsLive(item)) return IMAGE_E_NOT_FOUND;
  return action(*state, state->node(ImageState::NodeOf(item)));
}

// A field of a live item's node; the field's empty value for another.
template <class T>
T ReadField(const std::shared_ptr<ImageState>& state, const ImageItem& item, T Node::*field) {
  // The empty value is false, "", a zeroed FILETIME or 0, which a caller cannot tell apart from a
  // real value of that kind.
  if (!state || !state->IsLive(item)) return T{};
  return state->node(ImageState::NodeOf(item)).*field;
}

template <class T>
HRESULT WriteField(const std::shared_ptr<ImageState>& state, const ImageItem& item, T Node::*field,
                   T value) {
  // Liveness is checked first, so a removed item reports IMAGE_E_NOT_FOUND even after the state is
  // frozen.
  return WithNode(state, item, [&](ImageState& s, Node& n) {
    if (s.frozen()) return IMAGE_E_READ_ONLY;
    n.*field = value;
    return S_OK;
  });
}

}  // namespace detail

using detail::ReadField;
using detail::WithNode;
using detail::WriteField;

std::vector<std::int32_t> SupportedUdfRevisions() {
  return std::vector<std::int32_t>(std::begin(kRevisions), std::end(kRevisions));
}

bool ImageItem::IsLive() const { return state_ && state_->IsLive(*this); }

std::string ImageItem::Name() const { return ReadField(state_, *this, &Node::name); }

std::string ImageItem::FullPath() const { return IsLive() ? state_->FullPath(node_) : std::string(); }

bool ImageItem::IsFolder() const { return ReadField(state_, *this, &Node::is_directory); }

HRESULT ImageItem::AsFolder(ImageFolder* folder) const {
  if (!folder) return E_POINTER;
  return WithNode(state_, *this, [&](ImageState& s, Node& n) {
    // For a file, *folder is left untouched and IMAGE_E_NOT_A_DIRECTORY is returned.
    if (!n.is_directory) return IMAGE_E_NOT_A_DIRECTORY;
    s.Bind(folder, node_);
    return S_OK;
  });
}

FILETIME ImageItem::CreationTime() const { return ReadField(state_, *this, &Node::created); }
HRESULT ImageItem::SetCreationTime(FILETIME t) { return WriteField(state_, *this, &Node::created, t); }
FILETIME ImageItem::LastAccessTime() const { return ReadField(state_, *this, &Node::accessed); }
HRESULT ImageItem::SetLastAccessTime(FILETIME t) { return WriteField(state_, *this, &Node::accessed, t); }
FILETIME ImageItem::LastWriteTime() const { return ReadField(state_, *this, &Node::modified); }
HRESULT ImageItem::SetLastWriteTime(FILETIME t) { return WriteField(state_, *this, &Node::modified, t); }
bool ImageItem::IsHidden() const { return ReadField(state_, *this, &Node::hidden); }
HRESULT ImageItem::SetHidden(bool hidden) { return WriteField(state_, *this, &Node::hidden, hidden); }
std::uint32_t ImageItem::Permissions() const { return ReadField(state_, *this, &Node::permissions); }
HRESULT ImageItem::SetPermissions(std::uint32_t mode) {
  // Only the permission bits are kept: 04755 is stored as 0755.
  return WriteField(state_, *this, &Node::permissions, mode & 0777u);
}

HRESULT ImageFolder::AddFolder(const std::string& path) {
  // The path is taken relative to this folder's node; only the folder's own liveness is checked
  // here.
  return WithNode(state_, *this,
                  [&](ImageState& s, Node&) { return s.AddDirectory(node_, path); });
}

HRESULT ImageFolder::AddFile(const std::string& path, IStream* data) {
  return WithNode(state_, *this,
                  [&](ImageState& s, Node&) { return s.AddFile(node_, path, data); });
}

HRESULT ImageFolder::Find(const std::string& path, ImageItem* item) const {
  if (!item) return E_POINTER;
  return WithNode(state_, *this, [&](ImageState& s, Node&) {
    std::uint32_t found = 0;
    if (HRESULT hr = s.Locate(node_, path, &found); FAILED(hr)) return hr;
    // *item is bound only when Locate succeeds; on failure it is left as it was.
    s.Bind(item, found);
    return S_OK;
  });
}

HRESULT ImageFolder::Remove(const std::string& path) {
  return WithNode(state_, *this, [&](ImageState& s, Node&) { return s.Remove(node_, path); });
}

// ---- result --------------------------------------------------------------

std::int32_t FinishedImage::BlockSize() const { return udf::kBlockSize; }

// ---- image ---------------------------------------------------------------

UdfImage::UdfImage() : state_(std::make_shared<ImageState>()) {}
// Items keep the state alive through their own pointers, so destroying the image does not destroy
// the state they share.
UdfImage::~UdfImage() = default;

HRESULT UdfImage::SetDefaultsForMedium(const CurrentMedium& medium) {
  if (!state_->LayoutOpen()) return IMAGE_E_LAYOUT_FIXED;
  // A negative count is refused before anything changes; ecc_blocks then follows the medium's
  // physical type.
  if (medium.free_blocks < 0) return E_INVALIDARG;
  state_->settings.free_blocks = medium.free_blocks;
  state_->settings.ecc_blocks = EccBlocksForMediaType(medium.physical_type);
  return S_OK;
}

HRESULT UdfImage::SetDefaultsForMediaType(int physical_type) {
  if (!state_->LayoutOpen()) return IMAGE_E_LAYOUT_FIXED;
  MediaDefaults defaults;
  // An unknown type fails before either setting changes.
  if (!DefaultsForMediaType(physical_type, &defaults)) return E_INVALIDARG;
  state_->settings.free_blocks = defaults.free_blocks;
  state_->settings.ecc_blocks = defaults.ecc_blocks;
  return S_OK;
}

std::int32_t UdfImage::UdfRevision() const { return state_->settings.revision; }

HRESULT UdfImage::SetUdfRevision(std::int32_t revision) {
  if (std::find(std::begin(kRevisions), std::end(kRevisions), revision) == std::end(kRevisions))
    return E_INVALIDARG;
  // Asking for the revision already set succeeds even once LayoutOpen is false; only an actual
  // change needs the layout to be open.
  if (revision == state_->settings.revision) return S_OK;
  if (!state_->LayoutOpen()) return IMAGE_E_LAYOUT_FIXED;
  state_->settings.revision = revision;
  return S_OK;
}

bool UdfImage::RedundantMetadata() const { return state_->settings.redundant_metadata; }

HRESULT UdfImage::SetRedundantMetadata(bool redundant) {
  // Same order as SetUdfRevision: a request that changes nothing is accepted whatever the layout's
  // state.
  if (redundant == state_->settings.redundant_metadata) return S_OK;
  if (!state_->LayoutOpen()) return IMAGE_E_LAYOUT_FIXED;
  state_->settings.redundant_metadata = redundant;
  return S_OK;
}

std::int32_t UdfImage::FreeMediaBlocks() const { return state_->settings.free_blocks; }

HRESULT UdfImage::SetFreeMediaBlocks(std::int32_t blocks) {
  if (blocks < 0) return E_INVALIDARG;
  // Unlike the layout settings, the free block count may still change while the layout is fixed,
  // until the state is frozen.
  if (state_->frozen()) return IMAGE_E_READ_ONLY;
  state_->settings.free_blocks = blocks;
  return S_OK;
}

std::int32_t UdfImage::UsedBlocks() const { return Clamp32(state_->UsedBlocks()); }

bool UdfImage::StageFiles() const { return state_->settings.stage_files; }

// Unchecked, so it is accepted at any time, even after Finish.
void UdfImage::SetStageFiles(bool stage) { state_->settings.stage_files = stage; }

const std::string& UdfImage::WorkingFolder() const { return state_->settings.working_directory; }

HRESULT UdfImage::SetWorkingFolder(const std::string& folder) {
  // The folder must exist as a folder at the time of the call.
  if (!fs::PathIsDirectory(folder)) return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
  state_->settings.working_directory = folder;
  return S_OK;
}

std::int32_t UdfImage::ChangePoint() const { return state_->ChangePoint(); }

HRESULT UdfImage::RollbackToChangePoint(std::int32_t change_point) {
  return state_->Rollback(change_point);
}

HRESULT UdfImage::Exists(const std::string& path, ItemKind* kind) const {
  if (!kind) return E_POINTER;
  std::uint32_t node = 0;
  const HRESULT hr = state_->Locate(detail::kRootNode, path, &node);
  // A path that leads to nothing, or that passes through a file, is reported as ItemKind::None
  // with S_OK; other failures pass through.
  if (hr == IMAGE_E_NOT_FOUND || hr == IMAGE_E_NOT_A_DIRECTORY) {
    *kind = ItemKind::None;
    return S_OK;
  }
  if (FAILED(hr)) return hr;
  *kind = state_->node(node).is_directory ? ItemKind::Folder : ItemKind::File;
  return S_OK;
}

ImageFolder UdfImage::Root() const {
  ImageFolder root;
  // Each call binds a new handle to the root node.
  state_->Bind(&root, detail::kRootNode);
  return root;
}

std::int32_t UdfImage::FolderCount() const { return static_cast<std::int32_t>(state_->directory_count()); }

std::int32_t UdfImage::FileCount() const { return static_cast<std::int32_t>(state_->file_count()); }

HRESULT UdfImage::Finish(FinishedImage* result) {
  if (!result) return E_POINTER;
  // The size is checked before freezing, so an image that is too large stays editable.
  if (state_->UsedBlocks() > INT32_MAX) return IMAGE_E_SIZE_LIMIT;
  // Frozen before the layout is made, so no write can change the tree that the layout and the
  // result stream describe.
  state_->Freeze();
  std::shared_ptr<const detail::Layout> layout = detail::LayOut(*state_, CurrentFileTime());
  result->total_blocks_ = static_cast<std::int32_t>(layout->total_blocks);
  result->stream_ = detail::MakeResultStream(state_, std::move(layout));
  return S_OK;
}

}  // namespace plat::imaging
