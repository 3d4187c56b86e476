#include <gtest/gtest.h>

#include "platform/text/encoding.h"
#include "tasks/password.h"

namespace tasks {
namespace {

constexpr std::uint64_t kDefaultKey = 0x5A37C2910E6BF438ull;

TEST(Password, RoundTripsEveryLengthFromOneTo49UnitsAsCodePage932Bytes) {
  const std::u16string alphabet = u"aZ9日本語パスワード!~ ";
  for (size_t length = 1; length <= kMaxPasswordUnits; ++length) {
    std::u16string units;
    for (size_t i = 0; i < length; ++i) units += alphabet[i % alphabet.size()];
    const std::string password = plat::Utf16ToUtf8(units);
    const std::string stored = ScramblePassword(password, kDefaultKey);
    ASSERT_EQ(stored.size(), 256u);
    EXPECT_EQ(stored.find_first_not_of("0123456789ABCDEF"), std::string::npos);
    EXPECT_EQ(UnscramblePassword(stored, kDefaultKey), plat::Utf8ToCodePage(password, 932)) << length;
  }
}

TEST(Password, StoredFormsStayReadableAcrossVersions) {
  // Task files written by earlier versions must keep unscrambling: this pins
  // the marker, the block layout and the default key.
  const std::string stored = ScramblePassword("secret", kDefaultKey);
  EXPECT_EQ(stored.substr(0, 32), "674ADEE9CD1518C94AE3A5D2F366FFF4") << stored;
  std::string lower = stored;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_EQ(UnscramblePassword(lower, kDefaultKey), "secret");
}

TEST(Password, WhatCannotBeUnscrambledGivesAnEmptyPassword) {
  const std::string good = ScramblePassword("secret", kDefaultKey);
  const struct {
    std::string stored;
    std::uint64_t key;
  } cases[] = {
      {"", kDefaultKey},
      {std::string(256, '0'), kDefaultKey},
      {good, 0x0123456789ABCDEFull},
      {good.substr(0, 255), kDefaultKey},
      {good + "0", kDefaultKey},
      {good.substr(0, 254) + "G0", kDefaultKey},
      {std::string(100000, 'F'), kDefaultKey},
  };
  for (const auto& c : cases) EXPECT_EQ(UnscramblePassword(c.stored, c.key), "") << c.stored.size();
}

TEST(Password, LimitsAndDefaultCharacters) {
  EXPECT_EQ(ScramblePassword("", kDefaultKey), "");
  EXPECT_THROW(ScramblePassword(std::string(50, 'x'), kDefaultKey), PasswordTooLong);
  // 49 units made of surrogate pairs would take 98: refused, never cut.
  EXPECT_THROW(ScramblePassword("😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀", kDefaultKey),
               PasswordTooLong);
  // Characters code page 932 cannot hold become '?', so these share a key.
  EXPECT_EQ(UnscramblePassword(ScramblePassword("pass€", kDefaultKey), kDefaultKey), "pass?");
  EXPECT_EQ(UnscramblePassword(ScramblePassword("pass😀", kDefaultKey), kDefaultKey), "pass?");
}

// Which passwords the editor, set-password and the restore accept: only
// those code page 932 keeps apart, so no other password gives the same key.
TEST(Password, OnlyPasswordsCodePage932HoldsWholeAreAccepted) {
  const struct {
    std::string password;
    bool fits;
  } cases[] = {
      {"plain ASCII 123", true},
      {"日本語のパスワード①～", true},
      {"ﾊﾝｶｸｶﾅ", true},
      {"ñandú", false},   // would key as "?and?"
      {"pass€", false},
      {"비밀번호", false},
      {"emoji😀", false},
      {"bad\xff", false},  // not UTF-8
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PasswordFitsCodePage(c.password, plat::kCodePageShiftJis), c.fits) << c.password;
  }
}

}  // namespace
}  // namespace tasks
