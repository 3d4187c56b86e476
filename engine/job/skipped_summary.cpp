#include "engine/job/skipped_summary.h"

#include <algorithm>
#include <tuple>

SkippedList SortedUniqueSkipped(SkippedList entries) {
  std::sort(entries.begin(), entries.end(), [](const SkippedEntry& a, const SkippedEntry& b) {
    return std::tie(a.path, a.code) < std::tie(b.path, b.code);
  });
  entries.erase(std::unique(entries.begin(), entries.end()), entries.end());
  return entries;
}
