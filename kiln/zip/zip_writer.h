#pragma once
// ZipWriter: the last stage of the ZIP pipeline. Appends each entry's local
// header and data to the archive; when the entry's last data item arrives
// it rewrites the local header in place with the final CRC and sizes and
// appends the entry's central directory record to the temporary file.
//
// An abandoned entry is cut off again: the archive is truncated to where
// its local header began, and it gets no directory record.
//
// The first failed write fails the archive: it goes to the error list and
// every later item is dropped unwritten, so nothing is written after a hole.
// The builder sees the failure and never finishes such an archive.

#include <cstdint>

#include "kiln/zip/zip_queue_item.h"

namespace kiln::zip::pack {

class ZipWriter : public ZipFilter {
 public:
  // A new archive: no entry in progress, no failure.
  bool Prepare(std::uint64_t buffer_size, std::uint64_t buffer_count, bool recursive) override;

 protected:
  plat::DWORD Process(Item* item) override;

 private:
  plat::DWORD BeginEntry(const Item& item);
  plat::DWORD AbandonEntry(const Item& item);
  plat::DWORD Append(const Item& item);
  plat::DWORD CompleteEntry(const Item& item);
  plat::DWORD Fail(plat::DWORD code);

  std::uint64_t entry_index_ = kNoEntry;
  std::uint64_t header_offset_ = 0;  // where the local header of the entry in progress begins
  bool failed_ = false;
};

}  // namespace kiln::zip::pack
