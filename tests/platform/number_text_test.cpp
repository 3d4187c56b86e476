/*
 * Checks GroupedDigits against a table: a comma every three digits counted from the right, the
 * minus sign kept in front, and the most negative 64-bit value printed in full.
 */
#include "platform/text/number_text.h"

#include <gtest/gtest.h>

#include <limits>

namespace plat {
namespace {

TEST(GroupedDigits, CommaEveryThreeDigitsFromTheRight) {
  const std::pair<std::int64_t, const char*> numbers[] = {
      {0, "0"},           {999, "999"},       {1000, "1,000"}, {100000, "100,000"},
      {1234567, "1,234,567"}, {-1000, "-1,000"}, {std::numeric_limits<std::int64_t>::min(), "-9,223,372,036,854,775,808"}};
  for (const auto& [value, text] : numbers) EXPECT_EQ(GroupedDigits(value), text);
}

}  // namespace
}  // namespace plat
