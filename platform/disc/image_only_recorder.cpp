/*
 * Offers fixed pretend drives, one per entry of kMedia, each reporting a permanently blank medium
 * of that entry's type and sector count. The unique id is "image:" followed by the product text,
 * and opening rebuilds that string for every entry to find a match. Lock, speed and eject calls
 * succeed and do nothing, while writing, reading and erasing fail, so only the capacity is usable.
 */
#include "platform/disc/image_only_recorder.h"

#include "platform/disc/disc_results.h"
#include "platform/imaging/media_defaults.h"

namespace plat::disc {
namespace {

using namespace plat::imaging;

constexpr std::string_view kIdPrefix = "image:";

struct ImageMedium {
  const char* product;  // also the id after the prefix
  int type;
  // Reported as both free and total sectors, in 2048-byte sectors: 359'849 for the CD-R is
  // 736,970,752 bytes.
  std::int32_t sectors;
};

// The nominal capacities of blank single-sided media (media_defaults.cpp
// gives their sources); a dual-layer BD-R holds twice a single layer.
constexpr ImageMedium kMedia[] = {
    {"CD-R 700MB", kMediaCdR, 359'849},
    {"DVD+R 4.7GB", kMediaDvdPlusR, 2'295'104},
    {"DVD+R DL 8.5GB", kMediaDvdPlusRDualLayer, 4'173'824},
    {"BD-R 25GB", kMediaBdR, 12'219'392},
    {"BD-R DL 50GB", kMediaBdR, 24'438'784},
};

class ImageOnlyRecorder final : public RecorderDevice {
 public:
  explicit ImageOnlyRecorder(const ImageMedium& medium) : medium_(medium) {
    identity_.unique_id = std::string(kIdPrefix) + medium.product;
    identity_.vendor_id = "Image";
    identity_.product_id = medium.product;
    // No tray or spinning medium, so callers need not wait before QueryMedium.
    identity_.needs_settling = false;
  }

  const RecorderIdentity& Identity() const override { return identity_; }
  // Nothing to hold: no two runs can get in each other's way.
  HRESULT Lock() override { return S_OK; }
  void Unlock() override {}

  HRESULT QueryMedium(MediumReport* report) override {
    report->state = kMediaStateBlank;
    report->physical_type = medium_.type;
    report->free_sectors = medium_.sectors;
    report->total_sectors = medium_.sectors;
    return S_OK;
  }
  HRESULT QuerySpeeds(WriteSpeeds* speeds) override {
    *speeds = WriteSpeeds{};
    return S_OK;
  }
  HRESULT SetWriteSpeed(std::uint32_t) override { return S_OK; }
  HRESULT Eject() override { return S_OK; }
  HRESULT Erase(bool, EraseMonitor&) override { return DISC_E_CANNOT_ERASE; }
  HRESULT Write(IStream*, std::int32_t, WriteMonitor&) override { return DISC_E_IMAGE_ONLY_DRIVE; }
  HRESULT ReadSectors(std::int32_t, std::int32_t, std::uint8_t*) override {
    return DISC_E_IMAGE_ONLY_DRIVE;
  }

 private:
  ImageMedium medium_;
  RecorderIdentity identity_;
};

}  // namespace

std::vector<std::string> ImageOnlyRecorderIds() {
  std::vector<std::string> ids;
  for (const ImageMedium& medium : kMedia) ids.push_back(std::string(kIdPrefix) + medium.product);
  return ids;
}

// Only the prefix is checked, so "image:anything" counts here even when OpenImageOnlyRecorder
// returns null for it.
bool IsImageOnlyRecorderId(const std::string& unique_id) { return unique_id.starts_with(kIdPrefix); }

std::unique_ptr<RecorderDevice> OpenImageOnlyRecorder(const std::string& unique_id) {
  for (const ImageMedium& medium : kMedia)
    if (unique_id == std::string(kIdPrefix) + medium.product)
      return std::make_unique<ImageOnlyRecorder>(medium);
  return nullptr;
}

}  // namespace plat::disc
