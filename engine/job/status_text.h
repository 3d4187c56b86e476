#pragma once
// How the job windows and the console summary write counts and times.

#include <cstdint>
#include <string>

// 1234567 -> "1,234,567" (counts are never negative).
std::string GroupedCount(std::int64_t count);
// "%02d:%02d:%02d" of hours, minutes and seconds; the hours may pass 99.
std::string ElapsedText(std::int64_t elapsed_ms);
