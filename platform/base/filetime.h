#pragma once
// FILETIME: 100-nanosecond intervals since 1601-01-01 UTC, the time unit every
// stored format of the program uses.

#include <cstdint>
#include <ctime>
#include <string>

namespace plat {

using FILETIME = std::uint64_t;

// Seconds between 1601-01-01 and 1970-01-01.
inline constexpr std::int64_t kUnixEpochInFileTimeSeconds = 11644473600LL;
inline constexpr std::int64_t kFileTimeTicksPerSecond = 10000000LL;

constexpr FILETIME FileTimeFromUnix(std::int64_t seconds, std::int64_t nanoseconds) {
  return static_cast<FILETIME>((seconds + kUnixEpochInFileTimeSeconds) * kFileTimeTicksPerSecond +
                               nanoseconds / 100);
}

constexpr timespec UnixFromFileTime(FILETIME ft) {
  const std::int64_t ticks = static_cast<std::int64_t>(ft);
  timespec ts{};
  ts.tv_sec = static_cast<time_t>(ticks / kFileTimeTicksPerSecond - kUnixEpochInFileTimeSeconds);
  ts.tv_nsec = static_cast<long>((ticks % kFileTimeTicksPerSecond) * 100);
  return ts;
}

// The current time as a FILETIME.
FILETIME CurrentFileTime();

// Broken-down local time, as SYSTEMTIME holds it.
struct LocalTime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, milliseconds = 0;
};
LocalTime ToLocalTime(FILETIME ft);
// The same instant as a local wall-clock reading counted like a FILETIME:
// UTC shifted by the zone's offset in effect at that instant (never below 0).
FILETIME ToLocalFileTime(FILETIME utc);
// "%04d/%02d/%02d %02d:%02d:%02d", the form times take in task files and logs.
std::string FormatLocalTime(const LocalTime& t);
// Parses that form; false for anything else.
bool ParseLocalTime(const std::string& text, LocalTime& out);
// FILETIME of a local time (DST resolved by the system).
FILETIME FileTimeFromLocal(const LocalTime& t);

}  // namespace plat
