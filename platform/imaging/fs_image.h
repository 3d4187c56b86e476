#pragma once
// File-system images for disc backups. A FileSystemImage collects folders
// and files and lays them out as one closed UDF session (revision 1.02,
// 1.50, 2.01 or 2.50) in 2048-byte blocks. It keeps an exact count of the
// blocks the finished image takes, refuses to grow beyond its limit, can
// return to a change point, and gives the finished image as a stream that
// is generated while it is read: file data comes from the added streams (or
// from their staged copies) as the reader reaches it.
//
// Paths inside an image separate names with "/"; a path that starts with
// "/" is taken from the image root, any other from the folder item it is
// given to. Names are UTF-8 and compared exactly (case-sensitive).
//
// An image and its items are used by one thread at a time. Items stay valid
// handles after their image is gone; operations on a removed or rolled-back
// item fail with IMAGE_E_NOT_FOUND.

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
inline constexpr HRESULT IMAPI_E_IMAGE_SIZE_LIMIT = static_cast<HRESULT>(0xC0AAB120);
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
// A change after CreateResultImage: the image is frozen from then on.
inline constexpr HRESULT IMAGE_E_READ_ONLY = HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
// A source stream ended before the size it had when it was added (staging).
inline constexpr HRESULT IMAGE_E_SOURCE_CHANGED = HRESULT_FROM_WIN32(ERROR_HANDLE_EOF);

inline constexpr std::uint32_t kDefaultFilePermissions = 0444;
inline constexpr std::uint32_t kDefaultFolderPermissions = 0555;

// FileSystemsToCreate: the only file system made here.
inline constexpr std::int32_t FsiFileSystemUDF = 4;

enum class FsiItemType { NotFound = 0, Directory = 1, File = 2 };

// The medium in a recorder, as ChooseImageDefaults needs it.
struct CurrentMedium {
  int physical_type = 0;         // as the recorder reports it (2 = CD-R, ...)
  std::int32_t free_blocks = 0;  // free 2048-byte blocks of the blank medium
};

class FsiDirectoryItem;

// A file or folder of an image.
class FsiItem {
 public:
  FsiItem() = default;
  HRESULT get_Name(std::string* name) const;
  // Path from the image root, starting with "/".
  HRESULT get_FullPath(std::string* path) const;
  bool IsDirectory() const;
  // This item as a folder item; IMAGE_E_NOT_A_DIRECTORY for a file.
  HRESULT AsDirectory(FsiDirectoryItem* directory) const;

  // Times default to the time of the add (for files: the stream's times).
  HRESULT get_CreationTime(FILETIME* time) const;
  HRESULT put_CreationTime(FILETIME time);
  HRESULT get_LastAccessedTime(FILETIME* time) const;
  HRESULT put_LastAccessedTime(FILETIME time);
  HRESULT get_LastModifiedTime(FILETIME* time) const;
  HRESULT put_LastModifiedTime(FILETIME time);
  HRESULT get_IsHidden(bool* hidden) const;
  HRESULT put_IsHidden(bool hidden);
  // The read, write and execute bits of owner, group and others, as in a
  // Linux mode (0754); set-id, sticky and any other bits are not stored.
  // Files default to 0444, folders to 0555.
  HRESULT get_Permissions(std::uint32_t* mode) const;
  HRESULT put_Permissions(std::uint32_t mode);

 protected:
  friend class detail::ImageState;
  std::shared_ptr<detail::ImageState> state_;
  std::uint32_t node_ = 0;
  std::uint64_t serial_ = 0;
};

// A folder of an image; paths are relative to it.
class FsiDirectoryItem : public FsiItem {
 public:
  // Adds one folder; its parent must exist.
  HRESULT AddDirectory(const std::string& path);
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
  HRESULT get_Item(const std::string& path, FsiItem* item) const;
  // Removes a file or an empty folder.
  HRESULT Remove(const std::string& path);
};

// The finished image.
class FileSystemImageResult {
 public:
  HRESULT get_BlockSize(std::int32_t* bytes) const;
  HRESULT get_TotalBlocks(std::int32_t* blocks) const;
  // The image, generated while it is read; every call gives the same stream.
  HRESULT get_ImageStream(IStream** stream) const;

 private:
  friend class FileSystemImage;
  std::int32_t total_blocks_ = 0;
  ComPtr<IStream> stream_;
};

class FileSystemImage {
 public:
  FileSystemImage();
  ~FileSystemImage();
  FileSystemImage(const FileSystemImage&) = delete;
  FileSystemImage& operator=(const FileSystemImage&) = delete;

  // Limit and ECC block for the blank medium in a recorder, or for a media
  // type (E_INVALIDARG for a type without known defaults). Only while the
  // image is empty, like every setting that changes the layout.
  HRESULT ChooseImageDefaults(const CurrentMedium& medium);
  HRESULT ChooseImageDefaultsForMediaType(int physical_type);

  // Only FsiFileSystemUDF (4) is accepted.
  HRESULT get_FileSystemsToCreate(std::int32_t* file_systems) const;
  HRESULT put_FileSystemsToCreate(std::int32_t file_systems);
  // 0x102, 0x150, 0x201 or 0x250 (default 0x102).
  HRESULT get_UDFRevision(std::int32_t* revision) const;
  HRESULT put_UDFRevision(std::int32_t revision);
  HRESULT get_UDFRevisionsSupported(std::vector<std::int32_t>* revisions) const;
  // 2.50 only: a second copy of the metadata (default on).
  HRESULT get_CreateRedundantUdfMetadataFiles(bool* redundant) const;
  HRESULT put_CreateRedundantUdfMetadataFiles(bool redundant);

  // The limit in blocks; an add that would take UsedBlocks beyond it fails
  // with IMAPI_E_IMAGE_SIZE_LIMIT and changes nothing.
  HRESULT get_FreeMediaBlocks(std::int32_t* blocks) const;
  HRESULT put_FreeMediaBlocks(std::int32_t blocks);
  // Blocks the finished image takes, every file-system structure included.
  HRESULT get_UsedBlocks(std::int32_t* blocks) const;
  // Always 0: the image is one session on a blank medium.
  HRESULT get_SessionStartBlock(std::int32_t* block) const;

  // With staging on (the default), added data is copied into the working
  // folder at once, so the source may change or vanish afterwards.
  HRESULT get_StageFiles(bool* stage) const;
  HRESULT put_StageFiles(bool stage);
  // An existing folder (default: $TMPDIR or /tmp).
  HRESULT get_WorkingDirectory(std::string* folder) const;
  HRESULT put_WorkingDirectory(const std::string& folder);

  // Rolling back undoes every add and remove made after the change point;
  // item times, hidden flags and permissions set after it are kept.
  HRESULT get_ChangePoint(std::int32_t* change_point) const;
  HRESULT RollbackToChangePoint(std::int32_t change_point);

  HRESULT Exists(const std::string& path, FsiItemType* type) const;
  HRESULT get_Root(FsiDirectoryItem* root) const;
  // The root folder is counted.
  HRESULT get_DirectoryCount(std::int32_t* count) const;
  HRESULT get_FileCount(std::int32_t* count) const;

  // Lays out the image as it is now and freezes it: later changes fail
  // with IMAGE_E_READ_ONLY.
  HRESULT CreateResultImage(FileSystemImageResult* result);

 private:
  std::shared_ptr<detail::ImageState> state_;
};

}  // namespace plat::imaging
