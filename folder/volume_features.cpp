#include "folder/volume_features.h"

#include <string_view>

#include "folder/fs_helpers.h"
#include "platform/text/path_text.h"

namespace folderjob {

void VolumeFeatures::Update(const std::string& source, const std::string& output) {
  const std::string_view source_folder = plat::FolderPart(source), output_folder = plat::FolderPart(output);
  if (known_ && source_folder == source_folder_ && output_folder == output_folder_) return;
  source_folder_ = source_folder;
  output_folder_ = output_folder;
  acls_ = BothVolumesKeepAcls(source, output);
  streams_ = BothVolumesKeepStreams(source, output);
  known_ = true;
}

bool VolumeFeatures::KeepAcls(const std::string& source, const std::string& output) {
  Update(source, output);
  return acls_;
}

bool VolumeFeatures::KeepStreams(const std::string& source, const std::string& output) {
  Update(source, output);
  return streams_;
}

}  // namespace folderjob
