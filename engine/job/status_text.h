#pragma once
// How the job windows and the console summary write elapsed times.

#include <cstdint>
#include <string>

// "%02d:%02d:%02d" of hours, minutes and seconds; the hours may pass 99.
std::string ElapsedText(std::int64_t elapsed_ms);
