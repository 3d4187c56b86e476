#pragma once
// File-system images for disc backups. A UdfImage collects folders and
// files and lays them out as one closed UDF session (revision 1.02, 1.50,
// 2.01 or 2.50) in 2048-byte blocks. It keeps an exact count of the blocks
// the finished image takes, refuses to grow beyond its limit, can return to
// a change point, and gives the finished image as a stream that is
// generated while it is read: file data comes from the added streams (or
// from their staged copies) as the reader reaches it.
//
// Paths inside an image separate names with "/"; a path that starts with
// "/" is taken from the image root, any other from the folder it is given
// to. Names are UTF-8 and compared exactly (case-sensitive).
//
// An image and its items are used by one thread at a time. Items stay valid
// handles after their image is gone; a removed or rolled-back item reads as
// empty (no name, zero times) and changes to it fail with IMAGE_E_NOT_FOUND.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/error.h"
#include "platform/base/filetime.h"
#include "platform/base/stream.h"

namespace plat::imaging {

namespace detail {
class ImageState;
}

// The image would grow beyond its limit (FreeMediaBlocks): does-not-fit.
inline constexpr HRESULT IMAGE_E_SIZE_LIMIT = static_cast<HRESULT>(0xC0AAB120);
// An item of that name is already in the folder.
inline constexpr HRESULT IMAGE_E_ALREADY_EXISTS = HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS);
// A name is empty, ".", "..", holds a control character, or is not valid UTF-8.
inline constexpr HRESULT IMAGE_E_INVALID_NAME = HRESULT_FROM_WIN32(ERROR_INVALID_NAME);
// A name is longer than a UDF file identifier allows.
inline constexpr HRESULT IMAGE_E_NAME_TOO_LONG = HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
// No item at that path, or its parent folder is missing.
inline constexpr HRESULT IMAGE_E_NOT_FOUND = HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
// A path leads through a file, or a folder operation was asked of a file.
inline constexpr HRESULT IMAGE_E_NOT_A_DIRECTORY = HRESULT_FROM_WIN32(ERROR_DIRECTORY);
// Remove of a folder that still holds items.
inline constexpr HRESULT IMAGE_E_DIRECTORY_NOT_EMPTY = HRESULT_FROM_WIN32(ERROR_DIR_NOT_EMPTY);
// A file larger than one file entry can describe (about 122 GB).
inline constexpr HRESULT IMAGE_E_FILE_TOO_LARGE = HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE);
// A setting that changes the layout, asked of an image that holds items.
inline constexpr HRESULT IMAGE_E_LAYOUT_FIXED = HRESULT_FROM_WIN32(ERROR_BUSY);
// A change after Finish: the image is frozen from then on.
inline constexpr HRESULT IMAGE_E_READ_ONLY = HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
// A source stream ended before the size it had when it was added (staging).
inline constexpr HRESULT IMAGE_E_SOURCE_CHANGED = HRESULT_FROM_WIN32(ERROR_HANDLE_EOF);

inline constexpr std::uint32_t kDefaultFilePermissions = 0444;
inline constexpr std::uint32_t kDefaultFolderPermissions = 0555;

// What lies at a path of an image.
enum class ItemKind { None = 0, Folder = 1, File = 2 };

// The medium in a recorder, as SetDefaultsForMedium needs it.
struct CurrentMedium {
  int physical_type = 0;         // as the recorder reports it (2 = CD-R, ...)
  std::int32_t free_blocks = 0;  // free 2048-byte blocks of the blank medium
};

// The UDF revisions an image can be made in (0x102, 0x150, 0x201, 0x250).
std::vector<std::int32_t> SupportedUdfRevisions();

class ImageFolder;

// A file or folder of an image.
class ImageItem {
 public:
  ImageItem() = default;
  // Whether the item is in its image (not removed, not rolled back).
  bool IsLive() const;
  std::string Name() const;
  // Path from the image root, starting with "/".
  std::string FullPath() const;
  bool IsFolder() const;
  // This item as a folder; IMAGE_E_NOT_A_DIRECTORY for a file.
  HRESULT AsFolder(ImageFolder* folder) const;

  // Times default to the time of the add (for files: the stream's times).
  // The setters fail for an item no longer live, or once the image is
  // finished (IMAGE_E_READ_ONLY).
  FILETIME CreationTime() const;
  HRESULT SetCreationTime(FILETIME time);
  FILETIME LastAccessTime() const;
  HRESULT SetLastAccessTime(FILETIME time);
  FILETIME LastWriteTime() const;
  HRESULT SetLastWriteTime(FILETIME time);
  bool IsHidden() const;
  HRESULT SetHidden(bool hidden);
  // The read, write and execute bits of owner, group and others, as in a
  // Linux mode (0754); set-id, sticky and any other bits are not stored.
  // Files default to 0444, folders to 0555.
  std::uint32_t Permissions() const;
  HRESULT SetPermissions(std::uint32_t mode);

 protected:
  friend class detail::ImageState;
  std::shared_ptr<detail::ImageState> state_;
  std::uint32_t node_ = 0;
  std::uint64_t serial_ = 0;
};

// A folder of an image; paths are relative to it.
class ImageFolder : public ImageItem {
 public:
  // Adds one folder; its parent must exist.
  HRESULT AddFolder(const std::string& path);
  // Adds a file whose data is `data` from its start, with the size its Stat
  // reports now. The image keeps a reference to the stream, or with staging
  // on copies the data into the working folder before it returns (a Read
  // that fails then fails the add). Without staging, a lazy file stream
  // (platform/fs/lazy_file_stream.h) keeps the image from holding an open
  // descriptor for every file it is given, and a source that cannot be read
  // when the image stream reaches it gives zeros for the rest of its data
  // instead of ending the stream: its own failed Read tells its owner, and
  // the rest of the image stays good.
  HRESULT AddFile(const std::string& path, IStream* data);
  // The item at `path`: IMAGE_E_NOT_FOUND for none.
  HRESULT Find(const std::string& path, ImageItem* item) const;
  // Removes a file or an empty folder.
  HRESULT Remove(const std::string& path);
};

// The finished image.
class FinishedImage {
 public:
  std::int32_t BlockSize() const;
  std::int32_t TotalBlocks() const { return total_blocks_; }
  // The image, generated while it is read; every call gives the same
  // stream, null before UdfImage::Finish gave this one its image.
  ComPtr<IStream> Stream() const { return stream_; }

 private:
  friend class UdfImage;
  std::int32_t total_blocks_ = 0;
  ComPtr<IStream> stream_;
};

class UdfImage {
 public:
  UdfImage();
  ~UdfImage();
  UdfImage(const UdfImage&) = delete;
  UdfImage& operator=(const UdfImage&) = delete;

  // Limit and ECC block for the blank medium in a recorder, or for a media
  // type (E_INVALIDARG for a type without known defaults). Only while the
  // image is empty, like every setting that changes the layout
  // (IMAGE_E_LAYOUT_FIXED).
  HRESULT SetDefaultsForMedium(const CurrentMedium& medium);
  HRESULT SetDefaultsForMediaType(int physical_type);

  // One of SupportedUdfRevisions (default 0x102); E_INVALIDARG for another.
  std::int32_t UdfRevision() const;
  HRESULT SetUdfRevision(std::int32_t revision);
  // 2.50 only: a second copy of the metadata (default on).
  bool RedundantMetadata() const;
  HRESULT SetRedundantMetadata(bool redundant);

  // The limit in blocks; an add that would take UsedBlocks beyond it fails
  // with IMAGE_E_SIZE_LIMIT and changes nothing.
  std::int32_t FreeMediaBlocks() const;
  HRESULT SetFreeMediaBlocks(std::int32_t blocks);
  // Blocks the finished image takes, every file-system structure included.
  std::int32_t UsedBlocks() const;

  // With staging on (the default), added data is copied into the working
  // folder at once, so the source may change or vanish afterwards.
  bool StageFiles() const;
  void SetStageFiles(bool stage);
  // An existing folder (default: $TMPDIR or /tmp); ERROR_PATH_NOT_FOUND as
  // an HRESULT for another.
  const std::string& WorkingFolder() const;
  HRESULT SetWorkingFolder(const std::string& folder);

  // Rolling back undoes every add and remove made after the change point;
  // item times, hidden flags and permissions set after it are kept.
  std::int32_t ChangePoint() const;
  HRESULT RollbackToChangePoint(std::int32_t change_point);

  // What lies at `path`; fails only for a path with a name no image can
  // hold (IMAGE_E_INVALID_NAME, IMAGE_E_NAME_TOO_LONG).
  HRESULT Exists(const std::string& path, ItemKind* kind) const;
  ImageFolder Root() const;
  // The root folder is counted.
  std::int32_t FolderCount() const;
  std::int32_t FileCount() const;

  // Lays out the image as it is now and freezes it: later changes fail
  // with IMAGE_E_READ_ONLY. IMAGE_E_SIZE_LIMIT for an image too large to
  // count in 32-bit blocks.
  HRESULT Finish(FinishedImage* result);

 private:
  std::shared_ptr<detail::ImageState> state_;
};

}  // namespace plat::imaging
