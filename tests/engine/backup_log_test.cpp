#include "engine/log/backup_log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "support/scratch_dir.h"
#include "support/scratch_mount.h"

namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;

// Little-endian bytes of a UTF-16 literal, as the compiler encodes it.
std::string Le(std::u16string_view text) {
  std::string bytes;
  for (const char16_t unit : text) {
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>(unit >> 8);
  }
  return bytes;
}

plat::LocalTime FixedTime() { return {2025, 4, 3, 21, 5, 9, 0}; }

// The log's text back as UTF-8, one entry per CR LF line.
std::vector<std::string> Lines(const std::string& path) {
  const std::string bytes = orvtest::ReadAll(path);
  std::u16string text;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    text += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                  static_cast<unsigned char>(bytes[i + 1]) << 8);
  }
  std::vector<std::string> lines;
  std::string line;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
      lines.push_back(line);
      line.clear();
      ++i;
    } else if (text[i] < 0x80) {
      line += static_cast<char>(text[i]);
    } else {
      line += "?";  // non-ASCII is checked byte for byte elsewhere
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

class BackupLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    log.SetFailureHandler([this](plat::DWORD code, const std::string& path) {
      failures.push_back(code);
      failed_path = path;
    });
  }

  orvtest::ScratchDir scratch;
  std::string path = scratch / "Daily-20250403210509.log";
  BackupLog log{FixedTime};
  std::vector<plat::DWORD> failures;
  std::string failed_path;
};

TEST_F(BackupLogTest, LinesAreUtf16LittleEndianWithoutMarkAndEndWithCrLf) {
  ASSERT_TRUE(log.Create(path));
  LogLine(log, "Thread %08X", 0x1a2bu);
  LogSkippedFolder(log, 5, "/data/秘密", "BackupRoutines", 346);
  LogSkippedFile(log, 32, "/data/a%sb.txt");
  log.Close();

  EXPECT_EQ(orvtest::ReadAll(path),
            Le(u"2025/04/03 21:05:09\tThread 00001A2B\r\n"
               u"2025/04/03 21:05:09\t0x00000005\tスキップしました:\t/data/秘密\tBackupRoutines(346)\r\n"
               u"2025/04/03 21:05:09\t0x00000020\tスキップしました:\t/data/a%sb.txt\r\n"));
}

TEST_F(BackupLogTest, AnErrorRecordSpansFourLinesWithOneTimeStamp) {
  ASSERT_TRUE(log.Create(path));
  LogError(log, 0x80070005, "エラー：80070005\r\nAccess is denied.\r\n/data/x\r\n", "MirrorDlg", 12);
  LogLine(log, "Backup Context Release");
  log.Close();

  EXPECT_EQ(orvtest::ReadAll(path),
            Le(u"2025/04/03 21:05:09\tMirrorDlg(12)\t80070005\r\n"
               u"エラー：80070005\r\nAccess is denied.\r\n/data/x\r\n"
               u"2025/04/03 21:05:09\tBackup Context Release\r\n"));
}

TEST_F(BackupLogTest, MessagesOfAnyLengthAreWrittenWhole) {
  ASSERT_TRUE(log.Create(path));
  const std::vector<std::size_t> lengths = {1022, 1023, 1024, 1025, 40000};
  for (const std::size_t length : lengths) LogLine(log, "%s", std::string(length, 'p').c_str());
  log.Close();

  const std::vector<std::string> lines = Lines(path);
  ASSERT_EQ(lines.size(), lengths.size());
  for (std::size_t i = 0; i < lengths.size(); ++i) {
    EXPECT_EQ(lines[i], "2025/04/03 21:05:09\t" + std::string(lengths[i], 'p'));
  }
  EXPECT_TRUE(failures.empty());
}

TEST_F(BackupLogTest, CreateReplacesAnEarlierLogOfTheSameName) {
  orvtest::WriteAll(path, std::string(5000, 'o'));
  ASSERT_TRUE(log.Create(path));
  LogLine(log, "second run");
  log.Close();
  EXPECT_THAT(Lines(path), ElementsAre("2025/04/03 21:05:09\tsecond run"));
}

TEST_F(BackupLogTest, LinesOutsideTheOpenSpanAreDropped) {
  LogLine(log, "before");
  ASSERT_TRUE(log.Create(path));
  LogLine(log, "during");
  log.Close();
  LogLine(log, "after");
  EXPECT_THAT(Lines(path), ElementsAre("2025/04/03 21:05:09\tduring"));
  EXPECT_TRUE(failures.empty());
}

TEST_F(BackupLogTest, ALogThatCannotBeCreatedIsReportedOnceAndTheRunGoesOn) {
  const std::string file_not_folder = scratch / "plain-file";
  orvtest::WriteAll(file_not_folder, "x");
  for (const std::string& bad : {scratch / "no/such/Logs/x.log", file_not_folder + "/x.log"}) {
    failures.clear();
    EXPECT_FALSE(log.Create(bad));
    LogLine(log, "Orvandel Context Created");
    LogError(log, 5, "message\r\n", "BackupRoutines", 1);
    log.Close();
    EXPECT_EQ(failures.size(), 1u) << bad;
    EXPECT_NE(failures.front(), 0u);
    EXPECT_EQ(failed_path, bad);
    EXPECT_FALSE(fs::exists(bad));
  }
}

TEST_F(BackupLogTest, AFullDiskKeepsTheWholeLinesAndIsReportedOnce) {
  orvtest::ScratchMount disk(scratch / "small", "tmpfs", "size=1M");
  ORVTEST_REQUIRE_MOUNT(disk);
  const std::string small_path = disk.path() + "/Daily.log";
  ASSERT_TRUE(log.Create(small_path));
  LogLine(log, "first");
  LogLine(log, "second");
  const std::string filler = orvtest::FillDisk(disk.path());

  LogLine(log, "%s", std::string(100000, 'x').c_str());  // fails part way
  LogLine(log, "lost");
  fs::remove(filler);
  LogLine(log, "also lost: the log stopped at its first failure");
  log.Close();

  EXPECT_THAT(failures, ElementsAre(plat::ERROR_DISK_FULL));
  EXPECT_THAT(Lines(small_path),
              ElementsAre("2025/04/03 21:05:09\tfirst", "2025/04/03 21:05:09\tsecond"));
  EXPECT_EQ(fs::file_size(small_path) % 2, 0u);
}

TEST(DeleteLogAfterCleanRunTest, DeletesOnlyTheLogOfACleanRunWhenTheSettingSaysSo) {
  struct Case {
    const char* name;
    plat::HRESULT result;
    bool skipped_any;
    bool setting;
    bool deleted;
  };
  const Case cases[] = {
      {"clean run, setting on", plat::S_OK, false, true, true},
      {"clean run with S_FALSE", plat::S_FALSE, false, true, true},
      {"clean run, setting off", plat::S_OK, false, false, false},
      {"skipped a folder", plat::S_OK, true, true, false},
      {"failed run", plat::E_FAIL, false, true, false},
      {"cancelled run", plat::E_FAIL, true, true, false},
  };
  for (const Case& c : cases) {
    orvtest::ScratchDir scratch;
    const std::string path = scratch / "Daily.log";
    orvtest::WriteAll(path, "log");
    SkippedList skipped;
    if (c.skipped_any) skipped.push_back({"/data/locked", plat::ERROR_ACCESS_DENIED});
    EXPECT_EQ(DeleteLogAfterCleanRun(path, c.result, skipped, c.setting), c.deleted) << c.name;
    EXPECT_EQ(fs::exists(path), !c.deleted) << c.name;
  }
}

}  // namespace
