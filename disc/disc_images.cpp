/*
 * Builds the UDF file-system images of a disc run: a template from the first disc's medium and
 * settings, and slot images that copy the template's values. Both functions chain their setup
 * calls through Steps with &&, so the first failing call stops the chain. Its code is returned and
 * its name stored in failed_call. The output image is set only when every step succeeds.
 */
#include "disc/disc_images.h"

#include "platform/imaging/media_defaults.h"

namespace discjob {

using namespace plat::imaging;
using plat::E_INVALIDARG;
using plat::FAILED;
using plat::S_OK;

namespace {

// Runs the calls in order and keeps the name of the first that fails.
class Steps {
 public:
  explicit Steps(std::string* failed_call) : failed_call_(failed_call) {}
  bool Run(plat::HRESULT hr, const char* call) {
    // After a failure every later Run returns false without recording anything, so failed_call
    // keeps the first failing call's name.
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
  // The DVD range from kMediaDvdRam to kMediaDvdDashRDualLayer relies on the order of those
  // constants; DVD+RW dual layer lies outside it and is named separately.
  if ((media_type >= kMediaDvdRam && media_type <= kMediaDvdDashRDualLayer) ||
      media_type == kMediaDvdPlusRwDualLayer)
    return 0x201;
  return 0x102;
}

plat::HRESULT MakeTemplateImage(const CurrentMedium& medium, const ImageSettings& settings,
                                std::unique_ptr<UdfImage>* image, std::string* failed_call) {
  auto made = std::make_unique<UdfImage>();
  Steps steps(failed_call);
  const std::int32_t revision =
      settings.udf_revision != 0 ? settings.udf_revision : AutomaticUdfRevision(medium.physical_type);
  // Redundant metadata is turned off only for Blu-ray under the automatic revision, and an
  // explicit revision keeps the defaults' setting. The limit is the free blocks the medium
  // defaults set, less the 512-block reserve: for example, 100,000 free gives 99,488.
  steps.Run(made->SetDefaultsForMedium(medium), "IFileSystemImage::ChooseImageDefaults()") &&
      steps.Run(made->SetUdfRevision(revision), "IFileSystemImage::put_UDFRevision()") &&
      (settings.udf_revision != 0 || !IsBluRay(medium.physical_type) ||
       steps.Run(made->SetRedundantMetadata(false),
                 "IFileSystemImage::put_CreateRedundantUdfMetadataFiles()")) &&
      steps.Run(made->SetFreeMediaBlocks(made->FreeMediaBlocks() - kCapacityReserveBlocks),
                "IFileSystemImage::put_FreeMediaBlocks()") &&
      steps.Run(made->SetWorkingFolder(settings.working_folder), "IFileSystemImage::put_WorkingDirectory()");
  if (FAILED(steps.Result())) return steps.Result();
  made->SetStageFiles(settings.staging);
  *image = std::move(made);
  return S_OK;
}

plat::HRESULT MakeSlotImage(const UdfImage& template_image, int first_media_type,
                            std::unique_ptr<UdfImage>* image, std::string* failed_call) {
  auto made = std::make_unique<UdfImage>();
  Steps steps(failed_call);
  const plat::HRESULT defaults = made->SetDefaultsForMediaType(first_media_type);
  // E_INVALIDARG means the type has no known defaults; it counts as success, so the builder's own
  // defaults stay.
  steps.Run(defaults == E_INVALIDARG ? S_OK : defaults,
            "IFileSystemImage::ChooseImageDefaultsForMediaType()") &&
      steps.Run(made->SetUdfRevision(template_image.UdfRevision()), "IFileSystemImage::put_UDFRevision()") &&
      steps.Run(made->SetRedundantMetadata(template_image.RedundantMetadata()),
                "IFileSystemImage::put_CreateRedundantUdfMetadataFiles()") &&
      steps.Run(made->SetFreeMediaBlocks(template_image.FreeMediaBlocks()),
                "IFileSystemImage::put_FreeMediaBlocks()") &&
      steps.Run(made->SetWorkingFolder(template_image.WorkingFolder()),
                "IFileSystemImage::put_WorkingDirectory()");
  if (FAILED(steps.Result())) return steps.Result();
  made->SetStageFiles(template_image.StageFiles());
  *image = std::move(made);
  return S_OK;
}

}  // namespace discjob
