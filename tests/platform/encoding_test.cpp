#include <gtest/gtest.h>

#include "platform/text/encoding.h"

namespace plat {
namespace {

TEST(Utf16, RoundTripsJapaneseAndSupplementaryCharacters) {
  const std::string text = "バックアップ 𠮷 ~\\";
  const std::u16string wide = Utf8ToUtf16(text);
  EXPECT_EQ(wide.size(), 12u);  // 𠮷 takes a surrogate pair
  EXPECT_EQ(Utf16ToUtf8(wide), text);
  EXPECT_EQ(LeBytesToUtf16(Utf16ToLeBytes(wide)), wide);
  EXPECT_EQ(Utf16ToLeBytes(u"A\u3042"), std::string("A\0\x42\x30", 4));
}

TEST(Utf16, BytesThatAreNotUtf8SurviveTheRoundTrip) {
  const struct {
    const char* bytes;
    std::u16string units;
  } cases[] = {
      {"a\xFF" "b", u"a\xDCFF" "b"},
      {"\xE3\x81", u"\xDCE3\xDC81"},  // truncated sequence
      {"\xC0\xAF", u"\xDCC0\xDCAF"},  // overlong '/': never becomes a separator
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Utf8ToUtf16(c.bytes), c.units) << c.bytes;
    EXPECT_EQ(Utf16ToUtf8(c.units), c.bytes) << c.bytes;
  }
  EXPECT_EQ(Utf16ToUtf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
  EXPECT_FALSE(IsValidUtf8("\xC0\xAF"));  // overlong '/'
  EXPECT_FALSE(IsValidUtf8("\xED\xA0\x80"));  // encoded surrogate
  EXPECT_TRUE(IsValidUtf8("日本語"));
}

TEST(CodePage932, RoundTripsJapaneseText) {
  const struct {
    const char* utf8;
    const char* cp932;
  } cases[] = {
      {"バックアップ", "\x83\x6f\x83\x62\x83\x4e\x83\x41\x83\x62\x83\x76"},
      {"表\\予", "\x95\x5c\x5c\x97\x5c"},  // second bytes equal to '\' stay intact
      {"①", "\x87\x40"},                    // NEC special character, CP932 only
      {"abc~", "abc~"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Utf8ToCodePage(c.utf8, 932), c.cp932) << c.utf8;
    EXPECT_EQ(CodePageToUtf8(c.cp932, 932), c.utf8) << c.utf8;
  }
}

TEST(CodePage932, UnmappableCharactersBecomeTheDefaultCharacterOneByOne) {
  EXPECT_EQ(Utf8ToCodePage("a😀b€c", 932), "a?b?c");
  EXPECT_EQ(Utf8ToCodePage("é", 1252), "\xE9");
  EXPECT_EQ(CodePageToUtf8("a\x81", 932), "a\u30FB");  // lead byte without trail
}

TEST(AnsiCodePage, FallsBackTo932ForAnUnknownCodePage) {
  SetAnsiCodePage(1252);
  EXPECT_EQ(AnsiCodePage(), 1252);
  SetAnsiCodePage(99999);
  EXPECT_EQ(AnsiCodePage(), 932);
}

TEST(EscapeControlCharacters, NamesCannotBreakLinesOrDriveTheTerminal) {
  const struct {
    std::string name;
    std::string shown;
  } cases[] = {
      {"plain 日本語 name.txt", "plain 日本語 name.txt"},
      {"a\nT: completed: 0 files", "a\\nT: completed: 0 files"},
      {"cr\rtab\t", "cr\\rtab\\t"},
      {"esc\x1b" "[2Jbell\x07" "del\x7f", "esc\\x1b[2Jbell\\x07del\\x7f"},
      {"csi\xc2\x9b" "2J", "csi\\u009b2J"},       // C1 control in UTF-8
      // Bytes of no character are shown by their value, never passed on raw.
      {"latin-1 caf\xe9.txt", "latin-1 caf\\xe9.txt"},
      {"truncated \xc2", "truncated \\xc2"},
      {"lone continuation \x9b" "2J", "lone continuation \\x9b2J"},
      {"overlong \xc0\xaf surrogate \xed\xa0\x80", "overlong \\xc0\\xaf surrogate \\xed\\xa0\\x80"},
      {"emoji \xf0\x9f\x98\x80 kept", "emoji \xf0\x9f\x98\x80 kept"},
      {"back\\slash\\n", "back\\\\slash\\\\n"},  // a literal "\n" stays apart from a line break
      {std::string("nul\0x", 5), "nul\\x00x"},
  };
  for (const auto& c : cases) EXPECT_EQ(EscapeControlCharacters(c.name), c.shown) << c.shown;
}

}  // namespace
}  // namespace plat
