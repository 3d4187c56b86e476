#include <gtest/gtest.h>

#include <filesystem>

#include "support/scratch_dir.h"
#include "tasks/backup_task.h"

namespace tasks {
namespace {

using orvtest::ReadAll;
using orvtest::ScratchDir;
using orvtest::WriteAll;
namespace fs = std::filesystem;

TEST(FormatSize, UsesAUnitOnlyAboveOneWholeUnit) {
  const struct {
    std::int64_t bytes;
    const char* text;
  } cases[] = {{0, "0 B"},
               {1024, "1024 B"},
               {1025, "1.001 KB"},
               {1048576, "1024.000 KB"},
               {1048577, "1.000 MB"},
               {1073741824, "1024.000 MB"},
               {1073741825, "1.000 GB"},
               {1099511627776LL, "1024.000 GB"},
               {1099511627777LL * 3, "3.000 TB"}};
  for (const auto& c : cases) EXPECT_EQ(FormatSize(c.bytes), c.text) << c.bytes;
}

TEST(ParseHex32, CountsForeignCharactersAsZeroAndKeeps32Bits) {
  const struct {
    const char* text;
    std::uint32_t value;
  } cases[] = {{"", 0},           {"ffffffff", 0xFFFFFFFF}, {"FfFf", 0xFFFF},
               {"1g", 0x10},      {"-1", 0x01},             {"100000000", 0},
               {"123456789", 0x23456789}};
  for (const auto& c : cases) EXPECT_EQ(ParseHex32(c.text), c.value) << c.text;
}

TEST(Lists, SplitDropsEmptyPiecesAndJoinPutsSeparatorsBetween) {
  EXPECT_EQ(SplitList("C:\\a;;D:\\b;"), (std::vector<std::string>{"C:\\a", "D:\\b"}));
  EXPECT_EQ(SplitList(" a ; b"), (std::vector<std::string>{" a ", " b"}));
  EXPECT_TRUE(SplitList(";;").empty());
  EXPECT_EQ(JoinList({"/home/a", "/srv/b"}), "/home/a;/srv/b");
  EXPECT_EQ(JoinList({}), "");
}

TEST(TaskFile, SavesEveryKeyInOrderWithItsEncoding) {
  ScratchDir dir;
  BackupTask task = NewTaskDefaults();
  task.Name = "Daily \"quoted\" 100%";
  task.Source = {"/home/a", "/srv/b"};
  task.Type = ZipArchive;
  task.MinimumSize = 1 << 20;
  task.MaximumSize = 5LL << 30;
  task.ModifiedOnly = true;
  task.Generations = {"2026-01-01-00-00-00.zip"};
  ASSERT_TRUE(SaveTask(dir / "t.task", task));
  EXPECT_EQ(ReadAll(dir / "t.task"),
            "[Task]\nName=Daily \"quoted\" 100%\nDescription=\nSource=/home/a;/srv/b\nDestination=\n"
            "LastBackup=\nLastBackupEnd=\nType=4\nEncryption=0\nPassword=\nSaveGeneration=0\n"
            "Generations=2026-01-01-00-00-00.zip\n"
            "[Exclude]\nExtension=\nDirectory=\nPath=\nFileAttributes=00000004\n"
            "[Include]\nMinimumLow=00100000\nMinimumHigh=00000000\nMaximumLow=40000000\n"
            "MaximumHigh=00000001\nFileAttributes=ffffffff\nModifiedOnly=00000001\n"
            "[Mirror]\nLastGeneration=\n"
            "[Options]\nNoHardLink=0\nIncludeACLs=0\nIncludeStreams=0\nResetArchiveAttr=0\n");
  BackupTask loaded;
  ASSERT_TRUE(LoadTask(dir / "t.task", loaded));
  EXPECT_EQ(loaded, task);
}

TEST(TaskFile, MissingKeysLoadAsZeroAndOddValuesAsTheFormatReadsThem) {
  ScratchDir dir;
  WriteAll(dir / "a.task",
           "[task]\nname=Only\nSource=C:\\a;;D:\\b;\nType=-7\nSaveGeneration=99999999999\n"
           "[Include]\nMinimumHigh=00000001\nMinimumLow=00000000\nModifiedOnly=00000002\n");
  BackupTask task = NewTaskDefaults();
  ASSERT_TRUE(LoadTask(dir / "a.task", task));
  EXPECT_EQ(task.Name, "Only");
  EXPECT_EQ(task.Source.size(), 2u);
  EXPECT_EQ(task.Type, -7);
  EXPECT_EQ(task.IncludeAttributes, 0u);
  EXPECT_EQ(task.ExcludeAttributes, 0u);
  EXPECT_EQ(task.MinimumSize, 4294967296LL);
  EXPECT_TRUE(task.ModifiedOnly);
  ASSERT_TRUE(SaveTask(dir / "a.task", task));
  const std::string saved = ReadAll(dir / "a.task");
  EXPECT_NE(saved.find("Source=C:\\a;D:\\b\n"), std::string::npos);
  EXPECT_NE(saved.find("ModifiedOnly=00000001\n"), std::string::npos);
}

TEST(TaskFile, AMissingFileLeavesTheRecordUntouched) {
  ScratchDir dir;
  BackupTask task = NewTaskDefaults();
  task.Name = "kept";
  EXPECT_FALSE(LoadTask(dir / "none.task", task));
  EXPECT_EQ(task.Name, "kept");
}

TEST(TaskFile, QuotedValuesLoadWithoutTheirQuotesAndAreSavedWithout) {
  ScratchDir dir;
  WriteAll(dir / "q.task", "[Task]\nName=\"Daily\"\nSource='/data/a;/data/b'\nDestination=\"/srv/backup\"\n"
                           "Type=\"1\"\n[Exclude]\nFileAttributes=\"00000004\"\n");
  BackupTask task;
  ASSERT_TRUE(LoadTask(dir / "q.task", task));
  EXPECT_EQ(task.Name, "Daily");
  EXPECT_EQ(task.Source, (std::vector<std::string>{"/data/a", "/data/b"}));
  EXPECT_EQ(task.Destination, "/srv/backup");
  EXPECT_EQ(task.Type, Mirror);
  EXPECT_EQ(task.ExcludeAttributes, kSystemAttribute);
  ASSERT_TRUE(SaveTask(dir / "q.task", task));
  const std::string saved = ReadAll(dir / "q.task");
  EXPECT_NE(saved.find("\nDestination=/srv/backup\n"), std::string::npos) << saved;
  EXPECT_NE(saved.find("\nSource=/data/a;/data/b\n"), std::string::npos) << saved;
}

TEST(TaskFile, LongListsArriveWholeAndSurviveASave) {
  ScratchDir dir;
  std::vector<std::string> sources;
  for (int i = 0; i < 40; ++i) sources.push_back("/data/" + std::string(60, 'a' + i % 26) + std::to_string(i));
  const std::string joined = JoinList(sources);
  ASSERT_GT(joined.size(), 2000u);
  WriteAll(dir / "a.task", "[Task]\nName=long\nSource=" + joined + "\nDescription=" + std::string(5000, 'd') +
                               "\n[Exclude]\nDirectory=" + joined + "\nPath=" + std::string(20000, 'p') + "\n");
  BackupTask task;
  ASSERT_TRUE(LoadTask(dir / "a.task", task));
  EXPECT_EQ(task.Source, sources);
  EXPECT_EQ(task.ExcludeDirectories, sources);
  EXPECT_EQ(task.Description.size(), 5000u);
  ASSERT_EQ(task.ExcludePaths.size(), 1u);
  EXPECT_EQ(task.ExcludePaths[0].size(), 20000u);
  ASSERT_TRUE(SaveTask(dir / "a.task", task));
  BackupTask again;
  ASSERT_TRUE(LoadTask(dir / "a.task", again));
  EXPECT_EQ(again, task);
}

TEST(TaskFile, APartialSaveWritesOnlyItsFieldsOverWhatTheFileHoldsNow) {
  ScratchDir dir;
  BackupTask loaded = NewTaskDefaults();
  loaded.Name = "T";
  loaded.Password = "OLD";
  ASSERT_TRUE(SaveTask(dir / "t.task", loaded));
  // Another program changes the password and the description meanwhile.
  BackupTask other = loaded;
  other.Password = "NEW";
  other.Description = "edited";
  ASSERT_TRUE(SaveTask(dir / "t.task", other));
  loaded.LastBackup = "2026/12/14 10:00:00";
  loaded.Generations = {"2026-12-14-10-00-00.zip"};
  ASSERT_TRUE(SaveTask(dir / "t.task", loaded, kRunFields));
  BackupTask saved;
  ASSERT_TRUE(LoadTask(dir / "t.task", saved));
  EXPECT_EQ(saved.Password, "NEW");
  EXPECT_EQ(saved.Description, "edited");
  EXPECT_EQ(saved.LastBackup, "2026/12/14 10:00:00");
  EXPECT_EQ(saved.Generations, loaded.Generations);
  // A task deleted meanwhile stays deleted.
  fs::remove(dir / "t.task");
  EXPECT_FALSE(SaveTask(dir / "t.task", loaded, kRunFields));
  EXPECT_FALSE(fs::exists(dir / "t.task"));
}

}  // namespace
}  // namespace tasks
