#pragma once
// GZipWriter: the last stage of the GZIP pipeline. On the first chunk of a
// file it writes the member header and the stored name in the ANSI code
// page; it writes the compressed data; on the last chunk it writes the
// CRC-32 and ISIZE, marks the file complete, gives it the source's times,
// sends event 2, closes it (releasing the file's last reference) and sends
// event 3.
//
// A write that fails fails the item with its code; the rest of that file is
// dropped, no event is sent, and the incomplete file is deleted when its
// last reference goes (the builder made it a pending file).

#include <cstdint>
#include <optional>

#include "kiln/gzip/gzip_queue_item.h"

namespace kiln::gzip {

class GZipWriter : public GZipFilter {
 protected:
  plat::DWORD Process(Item* item) override;

 private:
  plat::DWORD WriteHeader(Item& item);
  plat::DWORD WriteData(Item& item);
  plat::DWORD FinishFile(Item& item);

  std::optional<std::uint64_t> file_tag_;  // the file in progress
  bool file_failed_ = false;
};

}  // namespace kiln::gzip
