#include "kiln/zip/dos_date_time.h"

namespace kiln::zip::pack {

namespace {

constexpr int kFirstYear = 1980;
constexpr int kLastYear = 2107;

DosDateTime Pack(int year, int month, int day, int hour, int minute, int second) {
  DosDateTime stamp;
  stamp.date = static_cast<std::uint16_t>(((year - kFirstYear) << 9) | (month << 5) | day);
  stamp.time = static_cast<std::uint16_t>((hour << 11) | (minute << 5) | (second / 2));
  return stamp;
}

}  // namespace

DosDateTime ToDosDateTime(plat::FILETIME file_time) {
  const plat::LocalTime t = plat::ToLocalTime(file_time);
  if (t.year < kFirstYear) return Pack(kFirstYear, 1, 1, 0, 0, 0);
  if (t.year > kLastYear) return Pack(kLastYear, 12, 31, 23, 59, 58);
  // A leap second (60) stays within the minute.
  return Pack(t.year, t.month, t.day, t.hour, t.minute, t.second > 59 ? 59 : t.second);
}

}  // namespace kiln::zip::pack
