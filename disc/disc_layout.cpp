#include "disc/disc_layout.h"

#include "disc/disc_images.h"

using plat::FAILED;
using plat::HRESULT;
using plat::S_OK;
using plat::SUCCEEDED;
using plat::imaging::IMAPI_E_IMAGE_SIZE_LIMIT;

HRESULT DiscLayout::AddSlot(std::string* failed_call) {
  DiscSlot slot;
  const HRESULT hr = MakeSlotImage(template_, first_media_type_, &slot.image, failed_call);
  if (FAILED(hr)) return hr;
  slots_.push_back(std::move(slot));
  return S_OK;
}

int DiscLayout::SlotsHoldingFiles() const {
  int count = 0;
  for (const DiscSlot& slot : slots_) count += slot.holds_files ? 1 : 0;
  return count;
}

void DiscLayout::MarkFullSlots() {
  for (DiscSlot& slot : slots_) {
    if (slot.full || !slot.image) continue;
    std::int32_t free_blocks = 0, used = 0;
    if (SUCCEEDED(slot.image->get_FreeMediaBlocks(&free_blocks)) &&
        SUCCEEDED(slot.image->get_UsedBlocks(&used)) && free_blocks - used <= 0)
      slot.full = true;
  }
}

FilePlacement DiscLayout::PlaceFile(const DiscFile& file, const OpenFileData& open,
                                    const std::atomic<bool>& cancel) {
  FilePlacement placement;
  const auto fail = [&](HRESULT code, std::string call) {
    placement.result = plat::E_FAIL;
    placement.failure = code;
    placement.failed_call = std::move(call);
    return placement;
  };
  MarkFullSlots();
  if (SlotsHoldingFiles() == static_cast<int>(slots_.size())) {
    std::string call;
    if (const HRESULT hr = AddSlot(&call); FAILED(hr)) return fail(hr, call);
  }
  for (std::size_t index = 0; index < slots_.size(); ++index) {
    DiscSlot& slot = slots_[index];
    if (slot.full || slot.written) continue;
    if (cancel.load()) {
      placement.result = plat::E_FAIL;
      placement.cancelled = true;
      return placement;
    }
    plat::ComPtr<plat::IStream> stream;
    plat::DWORD open_error = 0;
    HRESULT hr = open(&stream, &open_error);
    if (FAILED(hr)) {
      placement.result = kSkipCannotOpen;
      placement.skip_reason = open_error;
      return placement;
    }
    PlacementReport report;
    hr = AddFileToImage(*slot.image, file, stream.Get(), &report);
    if (hr == IMAPI_E_IMAGE_SIZE_LIMIT) continue;
    if (hr == kSkipLargerThanDisc) {
      placement.result = hr;
      placement.skip_reason = plat::ERROR_DISK_FULL;
      return placement;
    }
    if (FAILED(hr)) return fail(hr, report.failed_call);
    slot.holds_files = true;
    placement.slot = index;
    return placement;
  }
  placement.result = plat::E_FAIL;
  placement.failure = plat::HRESULT_FROM_WIN32(plat::ERROR_INVALID_PARAMETER);
  placement.logic_error = true;
  return placement;
}
