#include "disc/disc_images.h"

#include "platform/imaging/media_defaults.h"

using namespace plat::imaging;
using plat::E_INVALIDARG;
using plat::E_NOTIMPL;
using plat::FAILED;
using plat::S_OK;

namespace {

// Runs the calls in order and keeps the name of the first that fails.
class Steps {
 public:
  explicit Steps(std::string* failed_call) : failed_call_(failed_call) {}
  bool Run(plat::HRESULT hr, const char* call) {
    if (FAILED(result_)) return false;
    if (FAILED(hr)) {
      result_ = hr;
      *failed_call_ = call;
    }
    return !FAILED(hr);
  }
  plat::HRESULT Result() const { return result_; }

 private:
  std::string* failed_call_;
  plat::HRESULT result_ = S_OK;
};

bool IsBluRay(int media_type) { return media_type == kMediaBdR || media_type == kMediaBdRe; }

}  // namespace

std::int32_t AutomaticUdfRevision(int media_type) {
  if (IsBluRay(media_type)) return 0x250;
  if ((media_type >= kMediaDvdRam && media_type <= kMediaDvdDashRDualLayer) ||
      media_type == kMediaDvdPlusRwDualLayer)
    return 0x201;
  return 0x102;
}

plat::HRESULT MakeTemplateImage(const CurrentMedium& medium, const ImageSettings& settings,
                          std::unique_ptr<FileSystemImage>* image, std::string* failed_call) {
  auto made = std::make_unique<FileSystemImage>();
  Steps steps(failed_call);
  const std::int32_t revision =
      settings.udf_revision != 0 ? settings.udf_revision : AutomaticUdfRevision(medium.physical_type);
  std::int32_t free_blocks = 0;
  steps.Run(made->ChooseImageDefaults(medium), "IFileSystemImage::ChooseImageDefaults()") &&
      steps.Run(made->put_FileSystemsToCreate(FsiFileSystemUDF), "IFileSystemImage::put_FileSystemsToCreate()") &&
      steps.Run(made->put_UDFRevision(revision), "IFileSystemImage::put_UDFRevision()") &&
      (settings.udf_revision != 0 || !IsBluRay(medium.physical_type) ||
       steps.Run(made->put_CreateRedundantUdfMetadataFiles(false),
                 "IFileSystemImage::put_CreateRedundantUdfMetadataFiles()")) &&
      steps.Run(made->get_FreeMediaBlocks(&free_blocks), "IFileSystemImage::get_FreeMediaBlocks()") &&
      steps.Run(made->put_FreeMediaBlocks(free_blocks - kCapacityReserveBlocks),
                "IFileSystemImage::put_FreeMediaBlocks()");
  if (!FAILED(steps.Result())) {
    const plat::HRESULT staged = made->put_StageFiles(settings.staging);
    steps.Run(staged == E_NOTIMPL ? S_OK : staged, "IFileSystemImage::put_StageFiles()") &&
        steps.Run(made->put_WorkingDirectory(settings.working_folder),
                  "IFileSystemImage::put_WorkingDirectory()");
  }
  if (FAILED(steps.Result())) return steps.Result();
  *image = std::move(made);
  return S_OK;
}

plat::HRESULT MakeSlotImage(const FileSystemImage& template_image, int first_media_type,
                      std::unique_ptr<FileSystemImage>* image, std::string* failed_call) {
  auto made = std::make_unique<FileSystemImage>();
  Steps steps(failed_call);
  const plat::HRESULT defaults = made->ChooseImageDefaultsForMediaType(first_media_type);
  std::int32_t revision = 0, free_blocks = 0;
  bool redundant = false, staging = false;
  std::string working_folder;
  steps.Run(defaults == E_INVALIDARG ? S_OK : defaults,
            "IFileSystemImage::ChooseImageDefaultsForMediaType()") &&
      steps.Run(made->put_FileSystemsToCreate(FsiFileSystemUDF), "IFileSystemImage::put_FileSystemsToCreate()") &&
      steps.Run(template_image.get_UDFRevision(&revision), "IFileSystemImage::get_UDFRevision()") &&
      steps.Run(made->put_UDFRevision(revision), "IFileSystemImage::put_UDFRevision()") &&
      steps.Run(template_image.get_CreateRedundantUdfMetadataFiles(&redundant),
                "IFileSystemImage::get_CreateRedundantUdfMetadataFiles()") &&
      steps.Run(made->put_CreateRedundantUdfMetadataFiles(redundant),
                "IFileSystemImage::put_CreateRedundantUdfMetadataFiles()") &&
      steps.Run(template_image.get_FreeMediaBlocks(&free_blocks), "IFileSystemImage::get_FreeMediaBlocks()") &&
      steps.Run(made->put_FreeMediaBlocks(free_blocks), "IFileSystemImage::put_FreeMediaBlocks()") &&
      steps.Run(template_image.get_StageFiles(&staging), "IFileSystemImage::get_StageFiles()") &&
      steps.Run(made->put_StageFiles(staging), "IFileSystemImage::put_StageFiles()") &&
      steps.Run(template_image.get_WorkingDirectory(&working_folder),
                "IFileSystemImage::get_WorkingDirectory()") &&
      steps.Run(made->put_WorkingDirectory(working_folder), "IFileSystemImage::put_WorkingDirectory()");
  if (FAILED(steps.Result())) return steps.Result();
  *image = std::move(made);
  return S_OK;
}
