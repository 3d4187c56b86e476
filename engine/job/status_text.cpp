#include "engine/job/status_text.h"

#include <cstdio>

std::string ElapsedText(std::int64_t elapsed_ms) {
  const long long seconds = elapsed_ms / 1000;
  char text[32];
  std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60,
                seconds % 60);
  return text;
}
