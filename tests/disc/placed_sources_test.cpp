// The placed sources of a run: each path comes back whole, with what it was
// read as, on its slot, in order, whatever it shares with the path before it.

#include "disc/placed_sources.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace discjob;

namespace orvtest {
namespace {

TEST(PlacedSourcesTest, GivesBackEachSlotsPathsWhole) {
  const std::vector<std::pair<std::size_t, std::string>> added = {
      {0, "/src/a/file1.dat"},
      {0, "/src/a/file10.dat"},   // longer, sharing all of the one before but its end
      {1, "/src/a/file1"},        // a prefix of the one before
      {0, "/src/b/x"},
      {1, "/src/b/x"},            // the same path again, on another slot
      {0, "/other/\xe6\x97\xa5.txt"},
      {1, ""},
      {2, "/src/a/file1.dat"},
  };
  PlacedSources sources;
  // Each source's size tells which one it is.
  for (std::size_t i = 0; i < added.size(); ++i) sources.Add(added[i].first, added[i].second, {i, 0, {}});
  for (std::size_t slot = 0; slot < 4; ++slot) {
    SCOPED_TRACE(slot);
    std::vector<std::pair<std::uint64_t, std::string>> expected, seen;
    for (std::size_t i = 0; i < added.size(); ++i)
      if (added[i].first == slot) expected.emplace_back(i, added[i].second);
    sources.ForEachOnSlot(slot, [&](std::string_view path, const PlacedSource& source) {
      seen.emplace_back(source.size, path);
    });
    EXPECT_EQ(seen, expected);
  }

  sources.Clear();
  sources.Add(3, "/new", {});
  std::vector<std::string> seen;
  sources.ForEachOnSlot(3, [&](std::string_view path, const PlacedSource&) { seen.emplace_back(path); });
  EXPECT_EQ(seen, std::vector<std::string>{"/new"});
  EXPECT_EQ(sources.size(), 1u);
}

}  // namespace
}  // namespace orvtest
