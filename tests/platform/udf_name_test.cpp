// Names in OSTA compressed Unicode, and the descriptor CRC.

#include <gtest/gtest.h>

#include "platform/imaging/fs_image.h"
#include "platform/imaging/udf_crc.h"
#include "platform/imaging/udf_name.h"

namespace plat::imaging::udf {
namespace {

TEST(UdfName, CompressesToEightOrSixteenBits) {
  const struct {
    std::string name;
    std::string compressed;
  } cases[] = {
      {"abc", "\x08" "abc"},
      {"M\xc3\xbcller", "\x08M\xfcller"},                   // U+00FC stays 8-bit
      {"\xe6\x97\xa5\xe6\x9c\xac", "\x10\x65\xe5\x67\x2c"},  // 日本, big-endian
      {"a\xe6\x97\xa5", std::string("\x10\x00\x61\x65\xe5", 5)},
      {"\xf0\x9f\x98\x80", std::string("\x10\xd8\x3d\xde\x00", 5)},  // U+1F600: a surrogate pair
      {"back\\slash:colon", "\x08" "back\\slash:colon"},     // legal in a UDF name
  };
  for (const auto& c : cases) {
    std::string out;
    ASSERT_EQ(EncodeFileIdentifier(c.name, &out), S_OK) << c.name;
    EXPECT_EQ(out, c.compressed) << c.name;
  }
}

TEST(UdfName, RefusesWhatNoReaderCouldGetBack) {
  const struct {
    std::string name;
    HRESULT expected;
  } cases[] = {
      {"", IMAGE_E_INVALID_NAME},
      {".", IMAGE_E_INVALID_NAME},
      {"..", IMAGE_E_INVALID_NAME},
      {"a/b", IMAGE_E_INVALID_NAME},
      {std::string("a\0b", 3), IMAGE_E_INVALID_NAME},
      {"new\nline", IMAGE_E_INVALID_NAME},  // readers show it as "new_line"
      {"tab\tname", IMAGE_E_INVALID_NAME},
      {"del\x7f", IMAGE_E_INVALID_NAME},
      {"\xed\xa0\x80", IMAGE_E_INVALID_NAME},  // an encoded surrogate
      {"\xe0\x80\xaf", IMAGE_E_INVALID_NAME},  // overlong
      {"\xf4\x90\x80\x80", IMAGE_E_INVALID_NAME},  // above U+10FFFF
      {"x\xef\xbf\xbe", IMAGE_E_INVALID_NAME},  // U+FFFE
      {"trail\xe6\x97", IMAGE_E_INVALID_NAME},
      {std::string(255, 'a'), IMAGE_E_NAME_TOO_LONG},
      {std::string(126, 'a') + "\xf0\x9f\x98\x80", IMAGE_E_NAME_TOO_LONG},  // 128 UTF-16 units
  };
  for (const auto& c : cases) {
    std::string out = "untouched";
    EXPECT_EQ(EncodeFileIdentifier(c.name, &out), c.expected) << c.name;
    EXPECT_EQ(out, "untouched");
  }
}

TEST(UdfName, DStringsKeepWholeCharactersAndTheirLength) {
  std::uint8_t field[8];
  WriteDString("abcdefghij", field, sizeof field);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(field), 7), "\x08" "abcdef");
  EXPECT_EQ(field[7], 7);
  WriteDString("\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe8\xaa\x9e", field, sizeof field);
  EXPECT_EQ(field[0], 16);
  EXPECT_EQ(field[7], 7);  // three whole UTF-16 units, never half of one
  EXPECT_EQ(field[6], 0x9E);
}

TEST(UdfCrc, MatchesTheCcittVectors) {
  const std::uint8_t short_vector[] = {0x70, 0x6A, 0x77};
  EXPECT_EQ(Crc16(short_vector, sizeof short_vector), 0x3299);
  const std::string digits = "123456789";
  EXPECT_EQ(Crc16(reinterpret_cast<const std::uint8_t*>(digits.data()), digits.size()), 0x31C3);
}

}  // namespace
}  // namespace plat::imaging::udf
