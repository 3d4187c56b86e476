#include <gtest/gtest.h>

#include <string>

#include "kiln/checksum/crc32.h"

namespace kiln {
namespace {

TEST(Crc32, KnownValuesAndBlockChaining) {
  const std::string check = "123456789";
  EXPECT_EQ(Crc32Update(check.data(), check.size(), 0), 0xCBF43926u);
  EXPECT_EQ(Crc32Update("", 0, 0), 0u);
  const std::uint32_t first = Crc32Update(check.data(), 4, 0);
  EXPECT_EQ(Crc32Update(check.data() + 4, check.size() - 4, first), 0xCBF43926u);
  EXPECT_EQ(Crc32Update(nullptr, 100, 0x12345678u), 0x12345678u) << "absent data: unchanged";
}

}  // namespace
}  // namespace kiln
