#include "platform/text/char_case.h"

#include <gtest/gtest.h>

namespace {

TEST(CharLowerTest, LowersEveryScriptAndKeepsBytesThatAreNotUtf8) {
  const struct {
    std::string text;
    std::string lower;
  } cases[] = {
      {"Report.BAK", "report.bak"},
      {"ＤＯＣＳ", "ｄｏｃｓ"},        // full-width Latin
      {"ÄÖÜ ΣΟΦΙΑ МИР", "äöü σοφια мир"},
      {"メモ.TXT", "メモ.txt"},        // no case: unchanged
      {"A\xff" "B\xc3", "a\xff" "b\xc3"},  // invalid bytes carried as they are
      {"\xc0\xc1Z", "\xc0\xc1z"},          // overlong forms are not letters
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(plat::CharLower(c.text), c.lower) << c.text;
}

}  // namespace
