/*
 * Assigns files and empty folders to disc slots by first fit. PlaceFile and PlaceFolder both call
 * FirstFit with a callback that adds the item to one slot's image. FirstFit marks slots with no
 * free block as full and opens a new slot when every slot holds files. It then tries the open
 * slots in order: a size refusal moves on to the next slot, and a name refusal becomes a skip. The
 * outcome, the chosen slot, the skip reason and any failing call come back in a FilePlacement.
 */
#include "disc/disc_layout.h"

#include "disc/disc_images.h"

namespace discjob {

using plat::FAILED;
using plat::HRESULT;
using plat::S_OK;
using plat::SUCCEEDED;
using plat::imaging::UdfImage;
using plat::imaging::IMAGE_E_SIZE_LIMIT;

HRESULT DiscLayout::AddSlot(std::string* failed_call) {
  DiscSlot slot;
  const HRESULT hr = MakeSlotImage(template_, first_media_type_, &slot.image, failed_call);
  if (FAILED(hr)) return hr;
  slots_.push_back(std::move(slot));
  return S_OK;
}

// An opened slot that has taken nothing yet is not counted.
int DiscLayout::SlotsHoldingFiles() const {
  int count = 0;
  for (const DiscSlot& slot : slots_) count += slot.holds_files ? 1 : 0;
  return count;
}

void DiscLayout::MarkFullSlots() {
  for (DiscSlot& slot : slots_) {
    if (slot.full || !slot.image) continue;
    if (slot.image->FreeMediaBlocks() - slot.image->UsedBlocks() <= 0) slot.full = true;
  }
}

namespace {

HRESULT Skip(FilePlacement& placement, HRESULT skip_code, plat::DWORD reason) {
  placement.skip_reason = reason;
  return skip_code;
}

bool IsNameRefusal(HRESULT hr) {
  return hr == plat::imaging::IMAGE_E_INVALID_NAME || hr == plat::imaging::IMAGE_E_NAME_TOO_LONG;
}

}  // namespace

// Fills `placement` with the first slot that takes the item: try_one(image,
// report) adds it to one slot's image, answering S_OK, does-not-fit, a skip
// code (with placement.skip_reason set) or a failure. An item that does
// not fit even on an empty disc (its entry and folders take more than the
// block estimate allowed for) is skipped as larger than a disc.
template <class TryOne>
void DiscLayout::FirstFit(FilePlacement& placement, const std::atomic<bool>& cancel,
                          TryOne try_one) {
  const auto fail = [&](HRESULT code, std::string call) {
    placement.result = plat::E_FAIL;
    placement.failure = code;
    placement.failed_call = std::move(call);
  };
  MarkFullSlots();
  // Keeps at least one empty slot open, so an item that fits on no partly filled disc still has an
  // empty disc to try.
  if (SlotsHoldingFiles() == static_cast<int>(slots_.size())) {
    std::string call;
    if (const HRESULT hr = AddSlot(&call); FAILED(hr)) return fail(hr, call);
  }
  bool empty_disc_refused = false;
  for (std::size_t index = 0; index < slots_.size(); ++index) {
    DiscSlot& slot = slots_[index];
    // Full and written slots are passed over; cancel is checked before each actual try.
    if (slot.full || slot.written) continue;
    if (cancel.load()) {
      placement.result = plat::E_FAIL;
      placement.cancelled = true;
      return;
    }
    PlacementReport report;
    HRESULT hr = try_one(*slot.image, &report);
    if (hr == IMAGE_E_SIZE_LIMIT) {
      // A size refusal by a slot that holds no files means the item fits on no disc at all.
      empty_disc_refused = empty_disc_refused || !slot.holds_files;
      continue;
    }
    // The low 16 bits of the HRESULT, its error code, become the skip reason.
    if (IsNameRefusal(hr)) hr = Skip(placement, kSkipNameNotStorable, static_cast<plat::DWORD>(hr) & 0xFFFFu);
    if (FAILED(hr) && !IsSkipResult(hr)) return fail(hr, report.failed_call);
    placement.result = hr;
    if (IsSkipResult(hr)) return;
    slot.holds_files = true;
    placement.slot = index;
    return;
  }
  // Every slot tried refused on size; if one of them was empty, the item is larger than a disc.
  if (empty_disc_refused) {
    placement.result = Skip(placement, kSkipLargerThanDisc, plat::ERROR_DISK_FULL);
    return;
  }
  // No slot took the item and no empty slot refused it on size, so the result is flagged as a
  // logic error.
  placement.result = plat::E_FAIL;
  placement.failure = plat::HRESULT_FROM_WIN32(plat::ERROR_INVALID_PARAMETER);
  placement.logic_error = true;
}

FilePlacement DiscLayout::PlaceFile(const DiscFile& file, const OpenFileData& open,
                                    const std::atomic<bool>& cancel) {
  FilePlacement placement;
  FirstFit(placement, cancel, [&](UdfImage& image, PlacementReport* report) {
    // The data is opened once, on the first slot tried; every later slot reuses the same wrapped
    // stream.
    if (!placement.data) {
      plat::ComPtr<plat::IStream> stream;
      plat::DWORD open_error = 0;
      if (FAILED(open(&stream, &open_error))) return Skip(placement, kSkipCannotOpen, open_error);
      placement.data = WatchedSource::Wrap(std::move(stream));
    }
    const HRESULT hr = AddFileToImage(image, file, placement.data.Get(), report);
    // A larger-than-disc result from AddFileToImage gets ERROR_DISK_FULL as its reason.
    if (hr == kSkipLargerThanDisc) return Skip(placement, hr, plat::ERROR_DISK_FULL);
    // A source that could not be read whole left nothing in the image.
    if (const plat::DWORD unread = placement.data->ReadFailure())
      return Skip(placement, kSkipCannotOpen, unread);
    return hr;
  });
  return placement;
}

bool DiscLayout::Holds(const std::string& path) const {
  for (const DiscSlot& slot : slots_) {
    plat::imaging::ItemKind kind = plat::imaging::ItemKind::None;
    // Any slot's image counts, whether its disc is written or not.
    if (slot.image && SUCCEEDED(slot.image->Exists(path, &kind)) && kind != plat::imaging::ItemKind::None)
      return true;
  }
  return false;
}

FilePlacement DiscLayout::PlaceFolder(const DiscFile& folder, const std::atomic<bool>& cancel) {
  FilePlacement placement;
  // Already on some slot, placed with its files: nothing is added, and the placement keeps S_OK
  // and slot 0.
  if (Holds(DiscPath(folder))) return placement;
  FirstFit(placement, cancel, [&](UdfImage& image, PlacementReport* report) {
    return AddFolderToImage(image, folder, report);
  });
  return placement;
}

}  // namespace discjob
