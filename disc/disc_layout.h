#pragma once
// DiscLayout: the prospective discs of a run and which file (or empty
// folder) goes on which.
// Every disc slot has its own image, made from the run's template image.
// PlaceFile puts a file into the first slot that takes it (first fit over
// all open slots); a new, empty slot is opened whenever every slot already
// holds files, so a file that fits on no partly filled disc always finds an
// empty one.
//
// Used by one thread at a time (the worker, or the GZIP pipeline's thread
// while the worker waits); the cancel flag is read from another thread's
// writes.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "disc/image_placement.h"
#include "disc/watched_source.h"
#include "platform/base/stream.h"
#include "platform/imaging/fs_image.h"

namespace discjob {

struct DiscSlot {
  bool full = false;         // no block left: never offered files again
  bool written = false;      // burned or its failure ignored: never offered files again
  bool holds_files = false;
  std::unique_ptr<plat::imaging::UdfImage> image;
};

// Opens the data of the file being placed, once, before the first image
// it is tried on. On a failure `open_error` is the system's error code and
// the file is skipped.
using OpenFileData = std::function<plat::HRESULT(plat::ComPtr<plat::IStream>* stream, plat::DWORD* open_error)>;

struct FilePlacement {
  // S_OK placed; a skip code (IsSkipResult) skipped, see skip_reason;
  // E_FAIL cancelled or failed (see failed_call), or no slot took the file
  // at all (logic_error).
  plat::HRESULT result = plat::S_OK;
  std::size_t slot = 0;               // the slot that took the file
  // 112 for a file larger than a disc, 123 or 206 for a name no disc can
  // hold, else the error of the open or of the read that copied its data
  // (1006: it changed while it was read).
  plat::DWORD skip_reason = 0;
  // The data as the image reads it: without staging, when the disc is
  // written, so whether that read went well is known only then.
  plat::ComPtr<WatchedSource> data;
  plat::HRESULT failure = plat::S_OK; // the code behind failed_call
  std::string failed_call;
  bool logic_error = false;
  bool cancelled = false;             // ended by the run's cancel request: nothing to report
};

class DiscLayout {
 public:
  DiscLayout(const plat::imaging::UdfImage& template_image, int first_media_type)
      : template_(template_image), first_media_type_(first_media_type) {}

  // Appends an empty slot; the failing call is named on a failure.
  plat::HRESULT AddSlot(std::string* failed_call);
  FilePlacement PlaceFile(const DiscFile& file, const OpenFileData& open,
                          const std::atomic<bool>& cancel);
  // Puts a source folder on the first slot that takes it, unless a slot
  // holds it already (with the files placed in it): a folder left empty
  // is on a disc too. S_OK with no slot taken when it was there.
  FilePlacement PlaceFolder(const DiscFile& folder, const std::atomic<bool>& cancel);

  std::vector<DiscSlot>& Slots() { return slots_; }
  // Disc n of the run is the n-th slot that holds files.
  int SlotsHoldingFiles() const;

 private:
  void MarkFullSlots();
  template <class TryOne>
  void FirstFit(FilePlacement& placement, const std::atomic<bool>& cancel, TryOne try_one);
  // Whether any slot's image has an item at `path`.
  bool Holds(const std::string& path) const;

  const plat::imaging::UdfImage& template_;
  int first_media_type_;
  std::vector<DiscSlot> slots_;
};

}  // namespace discjob
