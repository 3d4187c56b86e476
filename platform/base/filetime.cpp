#include "platform/base/filetime.h"

#include <chrono>
#include <cstdio>

namespace plat {

FILETIME CurrentFileTime() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return FileTimeFromUnix(now.tv_sec, now.tv_nsec);
}

LocalTime ToLocalTime(FILETIME ft) {
  const timespec ts = UnixFromFileTime(ft);
  tm parts{};
  localtime_r(&ts.tv_sec, &parts);
  LocalTime t;
  t.year = parts.tm_year + 1900;
  t.month = parts.tm_mon + 1;
  t.day = parts.tm_mday;
  t.hour = parts.tm_hour;
  t.minute = parts.tm_min;
  t.second = parts.tm_sec;
  t.milliseconds = static_cast<int>(ts.tv_nsec / 1000000);
  return t;
}

FILETIME ToLocalFileTime(FILETIME utc) {
  const timespec ts = UnixFromFileTime(utc);
  tm parts{};
  localtime_r(&ts.tv_sec, &parts);
  const std::int64_t shifted =
      static_cast<std::int64_t>(utc) + parts.tm_gmtoff * kFileTimeTicksPerSecond;
  return shifted < 0 ? 0 : static_cast<FILETIME>(shifted);
}

std::string FormatLocalTime(const LocalTime& t) {
  char text[64];
  std::snprintf(text, sizeof text, "%04d/%02d/%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour,
                t.minute, t.second);
  return text;
}

bool ParseLocalTime(const std::string& text, LocalTime& out) {
  LocalTime t;
  int consumed = 0;
  if (std::sscanf(text.c_str(), "%4d/%2d/%2d %2d:%2d:%2d%n", &t.year, &t.month, &t.day, &t.hour,
                  &t.minute, &t.second, &consumed) != 6 ||
      static_cast<size_t>(consumed) != text.size())
    return false;
  if (t.month < 1 || t.month > 12 || t.day < 1 || t.day > 31 || t.hour > 23 || t.minute > 59 ||
      t.second > 60 || t.year < 1601)
    return false;
  out = t;
  return true;
}

FILETIME FileTimeFromLocal(const LocalTime& t) {
  tm parts{};
  parts.tm_year = t.year - 1900;
  parts.tm_mon = t.month - 1;
  parts.tm_mday = t.day;
  parts.tm_hour = t.hour;
  parts.tm_min = t.minute;
  parts.tm_sec = t.second;
  parts.tm_isdst = -1;
  const time_t seconds = mktime(&parts);
  return FileTimeFromUnix(seconds, static_cast<std::int64_t>(t.milliseconds) * 1000000);
}

}  // namespace plat
