#include "kiln/qva/entry_name.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace kiln::qva {
namespace {

TEST(QvaEntryName, SplitsAtBothSeparatorsAndRefusesWhatCouldLeaveTheFolder) {
  struct Case {
    std::string name;
    std::vector<std::string> parts;  // empty = refused
  };
  const std::vector<Case> cases = {
      {"a", {"a"}},
      {"a\\b/c", {"a", "b", "c"}},
      {"..a\\b..\\.c", {"..a", "b..", ".c"}},
      {"日本語\\ファイル.txt", {"日本語", "ファイル.txt"}},
      {"a\\C:x", {"a", "C:x"}},
      {"1:x", {"1:x"}},
      {"", {}},
      {"..", {}},
      {"a\\..\\b", {}},
      {"a/./b", {}},
      {"\\a", {}},
      {"/a", {}},
      {"a\\", {}},
      {"a\\\\b", {}},
      {"C:", {}},
      {"c:\\a", {}},
      {"C:a", {}},
      {std::string("a\0b", 3), {}},
      // What a damaged index name looks like: not UTF-8, or control characters.
      {"caf\xe9.txt", {}},
      {"a\x01z.txt", {}},
      {"tab\tname", {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string_view> parts;
    const bool accepted = SplitEntryName(c.name, parts);
    EXPECT_EQ(accepted, !c.parts.empty()) << c.name;
    if (accepted) {
      EXPECT_EQ(std::vector<std::string>(parts.begin(), parts.end()), c.parts) << c.name;
    }
  }
}

// A "\" inside a Linux name has no stored form: it would read back as a
// separator, "s/a\b" as the entry of "s/a/b".
TEST(QvaEntryName, StoredFormUsesBackslashesAndDropsTrailingSeparators) {
  EXPECT_EQ(StoredEntryName("docs/"), "docs");
  EXPECT_EQ(StoredEntryName("a/b/c//"), "a\\b\\c");
  EXPECT_EQ(StoredEntryName("日本/語"), "日本\\語");
  EXPECT_EQ(StoredEntryName("s/a\\b"), "");
}

}  // namespace
}  // namespace kiln::qva
