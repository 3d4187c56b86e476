#pragma once
// The file-system images of a disc run: the template image made from the
// medium of the first disc, and one image per disc slot made from it.
//
// Each function names the call that failed, so that the job can report it;
// the image being made is dropped on a failure.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/imaging/fs_image.h"

namespace discjob {

// The disc's free blocks left unused, so that no disc is filled to its last block.
inline constexpr std::int32_t kCapacityReserveBlocks = 512;

// The revision "自動" (automatic) stands for: 2.01 for DVD media, 2.50 for
// BD-R and BD-RE, 1.02 for every other type (CD media among them).
std::int32_t AutomaticUdfRevision(int media_type);

struct ImageSettings {
  std::int32_t udf_revision = 0;  // 0 = automatic
  bool staging = true;            // copy each file's data into the working folder when added
  std::string working_folder;
};

// The image for the first disc: defaults for the medium, the revision (BD
// media without redundant metadata), the medium's free blocks less the
// reserve as its limit, working folder and staging.
plat::HRESULT MakeTemplateImage(const plat::imaging::CurrentMedium& medium, const ImageSettings& settings,
                          std::unique_ptr<plat::imaging::UdfImage>* image,
                          std::string* failed_call);

// A disc slot's image: defaults for the first media type (a type without
// known defaults, such as a libburn "stdio:" file's, keeps the builder's),
// then the template's revision, redundant metadata, limit, working folder
// and staging.
plat::HRESULT MakeSlotImage(const plat::imaging::UdfImage& template_image, int first_media_type,
                      std::unique_ptr<plat::imaging::UdfImage>* image,
                      std::string* failed_call);

}  // namespace discjob
