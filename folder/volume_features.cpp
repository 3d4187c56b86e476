#include "folder/volume_features.h"

#include <string_view>

#include "folder/fs_helpers.h"

namespace folderjob {

namespace {
std::string_view FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string_view() : std::string_view(path).substr(0, slash);
}
}  // namespace

void VolumeFeatures::Update(const std::string& source, const std::string& output) {
  const std::string_view source_folder = FolderOf(source), output_folder = FolderOf(output);
  if (known_ && source_folder == source_folder_ && output_folder == output_folder_) return;
  source_folder_ = source_folder;
  output_folder_ = output_folder;
  acls_ = fshelpers::BothVolumesKeepAcls(source, output);
  streams_ = fshelpers::BothVolumesKeepStreams(source, output);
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
