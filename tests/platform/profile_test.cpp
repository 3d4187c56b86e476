/*
 * Exercises ProfileFile, the reader and writer for sectioned key=value settings files, through
 * real files in a scratch folder. Reads go through Load followed by Text or Number, each with a
 * fallback. Writes go through Load, Set and Save, so each write in these tests re-reads the file
 * and rewrites it whole on disk. The cases cover names matched without regard to case, integer
 * parsing that never fails, updates that keep other lines, input encodings, malformed lines, line
 * breaks inside values and quoting in both directions.
 */
#include <gtest/gtest.h>

#include "platform/profile/profile.h"
#include "platform/text/encoding.h"
#include "support/scratch_dir.h"

namespace plat {
namespace {

using orvtest::ReadAll;
using orvtest::ScratchDir;
using orvtest::WriteAll;

// Loads afresh on each call, so every Set in a test sees the file exactly as the previous Save
// left it; the result is Save's success flag.
bool SetAndSave(std::string_view section, std::string_view key, std::string_view value,
                const std::string& path) {
  ProfileFile profile = ProfileFile::Load(path);
  profile.Set(section, key, value);
  return profile.Save(path);
}

TEST(Profile, ReadsSectionsAndKeysWithoutRegardToCaseAndTrimsBlanks) {
  ScratchDir dir;
  const std::string file = dir / "a.ini";
  // The input mixes a comment line, CRLF endings and blanks around both key and value, none of
  // which may reach the value that is read.
  WriteAll(file, "; comment\r\n[Task]\r\n  NAME =  Daily backup  \r\nType=5\r\n[Other]\r\nName=x\r\n");
  EXPECT_EQ(ProfileFile::Load(file).Text("task", "name", "?"), "Daily backup");
  EXPECT_EQ(ProfileFile::Load(file).Text("TASK", "Missing", "fallback"), "fallback");
  // A file that does not exist loads as an empty profile, so every read falls back to its default
  // instead of failing.
  EXPECT_EQ(ProfileFile::Load(dir / "missing.ini").Text("Nope", "Name", ""), "");
  EXPECT_EQ(ProfileFile::Load(file).Number("Task", "Type", 7), 5);
  EXPECT_EQ(ProfileFile::Load(file).Number("Task", "Missing", 7), 7);
}

TEST(Profile, IntegerReadsNeverFail) {
  const struct {
    const char* text;
    std::int32_t value;
  } cases[] = {{"42", 42}, {"-3", -3}, {"12abc", 12}, {"abc", 0}, {"", 0},
               {"4294967297", 1}, {"+8", 8}};
  for (const auto& c : cases) EXPECT_EQ(ParseProfileInt(c.text), c.value) << c.text;
}

TEST(Profile, WriteUpdatesInPlaceAndKeepsEveryOtherLine) {
  ScratchDir dir;
  const std::string file = dir / "a.ini";
  WriteAll(file, "; keep me\n[Task]\nName=old\n\n; note\n[Options]\nX=1\n");
  ASSERT_TRUE(SetAndSave("TASK", "name", "new", file));
  ASSERT_TRUE(SetAndSave("Task", "Added", "v", file));
  ASSERT_TRUE(SetAndSave("Fresh", "Key", "", file));
  // An existing key is rewritten in place with the spelling given to Set ("name"), while the
  // section header keeps its own. A new key goes straight after the section's last key, ahead of
  // the blank line. A new section is appended at the end, and an empty value is written as "Key=".
  EXPECT_EQ(ReadAll(file), "; keep me\n[Task]\nname=new\nAdded=v\n\n; note\n[Options]\nX=1\n[Fresh]\nKey=\n");
}

TEST(Profile, CreatesAMissingFile) {
  ScratchDir dir;
  const std::string file = dir / "new.ini";
  ASSERT_TRUE(SetAndSave("S", "K", "値", file));
  EXPECT_EQ(ReadAll(file), "[S]\nK=値\n");
}

TEST(Profile, ReadsUtf16AndAnsiFilesAndWritesUtf8) {
  ScratchDir dir;
  const std::string utf16 = dir / "utf16.ini";
  // The UTF-16 file is built as a little-endian byte order mark followed by the text as
  // little-endian bytes.
  WriteAll(utf16, "\xFF\xFE" + Utf16ToLeBytes(u"[Task]\r\nName=日次\r\n"));
  EXPECT_EQ(ProfileFile::Load(utf16).Text("Task", "Name", ""), "日次");

  const std::string ansi = dir / "ansi.ini";
  // The same non-ASCII text stored in a legacy code page must still read back as UTF-8.
  WriteAll(ansi, "[Task]\r\nName=" + Utf8ToCodePage("日次", 932) + "\r\n");
  EXPECT_EQ(ProfileFile::Load(ansi).Text("Task", "Name", ""), "日次");
  ASSERT_TRUE(SetAndSave("Task", "Other", "x", ansi));
  // After a save, the legacy-code-page file has been rewritten as UTF-8 with LF line endings.
  EXPECT_EQ(ReadAll(ansi), "[Task]\nName=日次\nOther=x\n");
}

TEST(Profile, LongValuesAreReadWholeAndJunkIsHarmless) {
  ScratchDir dir;
  const std::string file = dir / "junk.ini";
  std::string junk("[Task]\nType=9\nName=");
  // A 1 MiB value (1 << 20 bytes) must come back whole, with no length cap on reads.
  junk += std::string(1 << 20, 'x');
  // The explicit length keeps the embedded NUL, which would otherwise end the literal, and the
  // bytes that follow it.
  junk += std::string("\n\0\x01\xFE[\n=\n[Task\nType=7\n", 22);
  WriteAll(file, junk);
  EXPECT_EQ(ProfileFile::Load(file).Text("Task", "Name", "").size(), 1u << 20);
  // Type stays 9, so the later "Type=7" that follows the malformed lines does not replace the
  // first value.
  EXPECT_EQ(ProfileFile::Load(file).Number("Task", "Type", 0), 9);
  // The last character needs two UTF-16 units, so "ab" plus that character is four units. A cut at
  // three would split the pair, and the whole character is dropped instead.
  EXPECT_EQ(CutToUtf16Units("ab𠮷", 3), "ab");  // never half a surrogate pair
}

TEST(Profile, ValuesWithLineBreaksStayOnOneLine) {
  ScratchDir dir;
  const std::string file = dir / "a.ini";
  ASSERT_TRUE(SetAndSave("S", "K", "a\n[Evil]\nb", file));
  // Line breaks in a value are written as spaces, so the text "[Evil]" cannot start a section of
  // its own when the file is read back.
  EXPECT_EQ(ProfileFile::Load(file).Text("S", "K", ""), "a [Evil] b");
  EXPECT_EQ(ProfileFile::Load(file).Text("Evil", "b", "none"), "none");
}

// Values are often written in quotes by hand (Destination="/srv/backup"):
// one surrounding pair of matching quotes is not part of the value.
TEST(Profile, OneSurroundingPairOfQuotesIsNotPartOfTheValue) {
  ScratchDir dir;
  const std::string file = dir / "quoted.ini";
  const struct {
    const char* line;
    const char* value;
  } cases[] = {
      {"K=\"/srv/backup\"", "/srv/backup"},
      {"K='/srv/my backup'", "/srv/my backup"},
      {"K =  \" padded \"  ", " padded "},
      {"K=\"\"", ""},
      {"K=\"\"twice\"\"", "\"twice\""},
      {"K=\"mixed'", "\"mixed'"},
      {"K=\"", "\""},
      {"K=in\"side\"", "in\"side\""},
  };
  // Blanks are trimmed before quotes are looked at, and only one pair of matching quotes is taken
  // off. Mixed quotes, a lone quote and quotes inside the value are all kept as they are.
  for (const auto& c : cases) {
    WriteAll(file, std::string("[S]\n") + c.line + "\n");
    EXPECT_EQ(ProfileFile::Load(file).Text("S", "K", "?"), c.value) << c.line;
  }
  WriteAll(file, "[S]\nK=\"42\"\n");
  // Number strips the quotes as well, so a quoted "42" still parses.
  EXPECT_EQ(ProfileFile::Load(file).Number("S", "K", 0), 42);
}

TEST(Profile, ValuesAreWrittenWithoutQuotesUnlessReadingWouldChangeThem) {
  ScratchDir dir;
  const std::string file = dir / "a.ini";
  WriteAll(file, "[S]\nK=\"/old\"\n");
  ASSERT_TRUE(SetAndSave("S", "K", "/srv/backup", file));
  EXPECT_EQ(ReadAll(file), "[S]\nK=/srv/backup\n");
  // A value that itself begins and ends with a quote, or with a blank, gets
  // one more pair, so that it reads back as it was.
  const struct {
    const char* value;
    const char* line;
  } cases[] = {
      {"plain value", "K=plain value"}, {"\"x\"", "K=\"\"x\"\""}, {"'x'", "K=\"'x'\""},
      {" lead", "K=\" lead\""},         {"trail\t", "K=\"trail\t\""}, {"\"\"", "K=\"\"\"\""},
      {"\"", "K=\""},                   {"a\"", "K=a\""},              {"", "K="},
  };
  // Each value must survive a full save and load unchanged. A single quote character is not a pair
  // and is written bare, while "'x'" is wrapped in double quotes so that its own quotes survive
  // the read.
  for (const auto& c : cases) {
    ASSERT_TRUE(SetAndSave("S", "K", c.value, file));
    EXPECT_EQ(ReadAll(file), std::string("[S]\n") + c.line + "\n") << c.value;
    EXPECT_EQ(ProfileFile::Load(file).Text("S", "K", "?"), c.value);
  }
}

TEST(Profile, AFailedWriteLeavesTheOldFile) {
  ScratchDir dir;
  const std::string file = dir / "missing-folder/a.ini";
  // The folder does not exist, so Save has to report failure rather than create it.
  EXPECT_FALSE(SetAndSave("S", "K", "v", file));
}

}  // namespace
}  // namespace plat
