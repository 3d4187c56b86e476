#pragma once
// MS-DOS date and time, the 2-second local-time stamp every ZIP entry
// carries: date = (year - 1980) << 9 | month << 5 | day,
// time = hour << 11 | minute << 5 | second / 2.

#include <cstdint>

#include "platform/base/filetime.h"

namespace kiln::zip::pack {

struct DosDateTime {
  std::uint16_t date = 0;
  std::uint16_t time = 0;
};

// The stamp of `file_time` in local time. The format holds the years 1980
// to 2107 only: earlier times become 1980-01-01 00:00:00, later ones
// 2107-12-31 23:59:58, so an odd clock never wraps into another century.
DosDateTime ToDosDateTime(plat::FILETIME file_time);

}  // namespace kiln::zip::pack
