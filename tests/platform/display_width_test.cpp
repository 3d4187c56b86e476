#include "platform/text/display_width.h"

#include <gtest/gtest.h>

namespace plat {
namespace {

TEST(DisplayWidthTest, WideCharactersTakeTwoColumnsAndLongTextsKeepTheirEnd) {
  EXPECT_EQ(DisplayWidth("abc"), 3);
  EXPECT_EQ(DisplayWidth("日本語"), 6);
  EXPECT_EQ(DisplayWidth("ｱｲ"), 2);  // half-width kana
  const std::string path = "/home/user/documents/ファイル.txt";
  EXPECT_EQ(KeepTail(path, 80), path);
  const std::string tail = KeepTail(path, 14);
  EXPECT_EQ(tail, "…/ファイル.txt");
  EXPECT_LE(DisplayWidth(tail), 14);
}

// A path is measured as it shows: a Japanese name takes twice the room of
// as many Latin letters, and is never cut inside a character.
TEST(CompactPathTest, KeepsTheEndWithinTheColumnsFromASeparatorOn) {
  const std::string japanese =
      "/home/user/写真と動画のバックアップ/二〇二六年十二月の家族旅行/とても長い名前のファイルです.txt";
  const std::string long_name = "/tmp/" + std::string(60, 'x') + ".txt";
  const struct {
    std::string path;
    int columns;
    std::string shown;
  } cases[] = {
      {"/home/user/a.txt", 49, "/home/user/a.txt"},
      {"/" + std::string(48, 'a'), 49, "/" + std::string(48, 'a')},  // exactly as wide as allowed
      {"/srv/backup/projects/2026/quarterly/report-final.txt", 40, ".../2026/quarterly/report-final.txt"},
      {japanese, 49, ".../とても長い名前のファイルです.txt"},
      {japanese, 60, ".../とても長い名前のファイルです.txt"},
      {"/日本語日本語", 8, "...本語"},  // a wide character that does not fit whole is left out
      {long_name, 20, "..." + std::string(13, 'x') + ".txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path + " in " + std::to_string(c.columns));
    const std::string shown = CompactPath(c.path, c.columns);
    EXPECT_EQ(shown, c.shown);
    EXPECT_LE(DisplayWidth(shown), c.columns);
  }
}

}  // namespace
}  // namespace plat
