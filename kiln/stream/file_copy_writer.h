#pragma once
// FileCopyWriter: the second stage of the file copy pipeline. Writes each
// chunk to its destination stream (a file it created keeps the holes of its
// source: blocks of zeros are passed over) and, on the last chunk, gives the
// destination the source's times (when the reader created it), signals
// kProgressBeforeClose, closes it and signals kProgressAfterClose -- all on
// this stage's thread.
//
// A short write is continued; a write that fails or takes nothing more
// before the chunk is whole (disk full, I/O error) fails the file: the chunk
// goes to this stage's error list with the system's code (a write that
// takes nothing without one counts as 112, disk full), the
// destination the reader created is removed at once, and the rest of the
// file's chunks are dropped; such a file gets no close events. Owners read
// this error list as well as the reader's.
//
// A file with a final_path was written beside that name: closed complete,
// it takes the name (replacing what held it, a folder only where
// replace_folder says so) before kProgressAfterClose.

#include <atomic>
#include <cstdint>

#include "kiln/stream/file_copy_queue_item.h"

namespace kiln::stream {

class FileCopyWriter : public FileCopyStage {
 public:
  // The tag of the file whose chunk was taken last.
  std::uint64_t FileInProgress() const { return file_in_progress_; }

 protected:
  plat::DWORD Process(Item* item) override;

 private:
  static bool WritesSparse(const Item& item);
  plat::DWORD WriteChunk(const Item& item);
  static plat::DWORD CloseDestination(Item& item);
  static bool TakeFinalName(const Item& item);

  std::atomic<std::uint64_t> file_in_progress_{0};
  // The file in progress could not be written; its chunks are dropped.
  // Only the worker touches it.
  bool file_failed_ = false;
  // The last chunk written to the file in progress ended in a hole, so the
  // file takes its size at its end. Only the worker touches it.
  bool ends_in_hole_ = false;
};

}  // namespace kiln::stream
