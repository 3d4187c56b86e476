#pragma once
// AddFileToImage: puts one prepared file into one disc image, or leaves the
// image exactly as it was. The file needs size / 2048 + 1 blocks by the
// estimate; a file that needs the whole limit or more can never be placed
// and is skipped, one that needs more than is left does not fit here. The
// real block count is checked by the add itself: the image refuses to grow
// beyond its limit, so a file larger than its estimate does not fit either.
// AddFolderToImage does the same for a folder that holds nothing on any
// disc (an empty source folder).
//
// Paths inside the image separate names with "/". The job does the
// accounting, the skipped-file list and the reports; this file only answers
// what happened.

#include <cstdint>
#include <string>

#include "platform/base/filetime.h"
#include "platform/base/stream.h"
#include "platform/imaging/fs_image.h"

namespace discjob {

// Results besides S_OK (placed) and IMAGE_E_SIZE_LIMIT (does not fit
// in this image). kSkipLargerThanDisc: the file needs a whole disc or more
// by its estimate (the layout also gives it to a file no empty disc takes).
inline constexpr plat::HRESULT kSkipLargerThanDisc = static_cast<plat::HRESULT>(0xDEAD0001);
inline constexpr plat::HRESULT kSkipCannotOpen = static_cast<plat::HRESULT>(0xDEAD0002);
inline constexpr plat::HRESULT kEncryptionFailed = static_cast<plat::HRESULT>(0xDEAD0003);
// The file's name, or a folder's on its way, cannot be stored on a disc:
// skip reason 123 (not UTF-8, or a control character in it) or 206 (too
// long). Skipped rather than renamed, so that no name on the disc ever
// stands for another file.
inline constexpr plat::HRESULT kSkipNameNotStorable = static_cast<plat::HRESULT>(0xDEAD0004);

// Whether a placement result is one of the skip codes above.
constexpr bool IsSkipResult(plat::HRESULT result) {
  return result == kSkipLargerThanDisc || result == kSkipCannotOpen || result == kSkipNameNotStorable;
}

// A file, or a folder, on its way to a disc.
struct DiscFile {
  std::string disc_folder;    // "/Daily/Documents": "/" + task name + "/" + root folder name
  // "Letters/a.txt", with ".qve" or ".gz" in the encoding modes; a folder's
  // is "Letters", or empty for the source root itself.
  std::string relative_path;
  std::string source_root;    // the sub-folders' times come from the folders below it
  std::uint64_t source_size = 0;  // from the directory entry: the block estimate
  plat::FILETIME creation_time = 0;
  plat::FILETIME last_access_time = 0;
  plat::FILETIME last_write_time = 0;
  std::uint32_t mode = plat::imaging::kDefaultFilePermissions;  // the source's; only rwx bits are stored
};

struct PlacementReport {
  std::string failed_call;  // the call behind a failure other than the results above
};

// Adds `file` with the data of `stream` (read from its start) to `image`.
plat::HRESULT AddFileToImage(plat::imaging::UdfImage& image, const DiscFile& file,
                             plat::IStream* stream, PlacementReport* report);
// Adds the folder `folder` (with the folders on its way) to `image`: S_OK,
// IMAGE_E_SIZE_LIMIT when there is no room for it, or a failure.
plat::HRESULT AddFolderToImage(plat::imaging::UdfImage& image, const DiscFile& folder,
                               PlacementReport* report);
// Where `file` is in an image: disc folder, "/", relative path.
std::string DiscPath(const DiscFile& file);

}  // namespace discjob
