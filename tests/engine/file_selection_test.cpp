#include <linux/magic.h>
#include <sys/statfs.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "engine/job/open_run.h"
#include "engine/selection/folder_paths.h"
#include "engine/selection/list_backup_file.h"
#include "engine/selection/root_names.h"
#include "platform/base/filetime.h"
#include "platform/fs/file_info.h"
#include "support/engine_fixture.h"
#include "support/no_access_override.h"
#include "support/scratch_mount.h"
#include "support/special_files.h"
#include "tasks/settings.h"

namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;
using ::testing::UnorderedElementsAreArray;
using orvtest::EngineTest;

// --- folder names ------------------------------------------------------------

TEST(FolderNameTest, TheLastComponentOfTheNormalPathNamesARoot) {
  const struct {
    const char* source;
    const char* base;
  } cases[] = {
      {"/home/user/Data", "Data"},
      {"/home/user/Data/", "Data"},     // a trailing "/" (tab completion) changes nothing
      {"/home/user//Data///", "Data"},
      {"/home/user/./Data/.", "Data"},
      {"/home/user/Data/..", "user"},   // never ".." as a folder name
      {"/", "root"},                    // the drive root's counterpart
      {"///", "root"},
      {"/..", "root"},
      {"Data", "Source"},               // no separator
      {"Data/", "Source"},
      {"sub/Data", "Data"},
      {"..", "Source"},
      {"../..", "Source"},
      {"a/..", "Source"},
      {"../x", "x"},
  };
  for (const auto& c : cases) EXPECT_EQ(FolderNameBase(c.source), c.base) << c.source;
}

TEST(FolderNameTest, ClashingDestinationsGetTildeNumbersUpToNinetyNine) {
  RootNames names("Daily");
  auto first = names.Assign("Data");
  auto second = names.Assign("Data");
  auto other = names.Assign("data");  // exact comparison: case tells them apart
  ASSERT_TRUE(first && second && other);
  EXPECT_EQ(first->folder_name, "Data");
  EXPECT_EQ(first->destination_path, "/Daily/Data");
  EXPECT_EQ(second->folder_name, "Data~1");
  EXPECT_EQ(second->destination_path, "/Daily/Data~1");
  EXPECT_EQ(other->folder_name, "data");

  for (int k = 2; k <= 99; ++k) ASSERT_TRUE(names.Assign("Data")) << k;
  EXPECT_FALSE(names.Assign("Data"));
  // A base that is itself a taken candidate moves on to its own suffixes.
  auto suffixed = names.Assign("Data~1");
  ASSERT_TRUE(suffixed);
  EXPECT_EQ(suffixed->folder_name, "Data~1~1");
}

TEST(FolderPathTest, FoldersLieInsideOthersByWholeComponents) {
  const struct {
    const char* path;
    const char* folder;
    bool inside;
  } cases[] = {
      {"/data/work/", "/data/work", true},  {"/data/work/sub/", "/data/work/", true},
      {"/data//work", "/data/work", true},   {"/data/workshop/", "/data/work", false},
      {"/data/", "/data/work", false},       {"/anything/", "/", true},
      {"data/work/", "/data/work", false},   {"/Data/work/", "/data/work", false},
      {"/data/work/", "", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(IsSameOrBelowPath(c.path, c.folder), c.inside) << c.path << " in " << c.folder;
  EXPECT_EQ(RootPrefix("/"), "");
  EXPECT_EQ(RootPrefix("/data//"), "/data");
}

// --- the filters -------------------------------------------------------------

class FilterTest : public EngineTest {
 protected:
  FilterTest() {
    for (const char* file : kAll) MakeFile(std::string("src/") + file);
    WriteEmpty("src/empty.txt");
    MakeFile("src/big.bin", 11);
    fs::permissions(scratch / "src/ro.txt", fs::perms::owner_write, fs::perm_options::remove);
  }

  void WriteEmpty(const std::string& relative) { orvtest::WriteAll(scratch / relative, ""); }

  static std::vector<std::string> AllBut(std::initializer_list<std::string> removed) {
    std::vector<std::string> kept;
    for (const char* file : kAll)
      if (std::find(removed.begin(), removed.end(), file) == removed.end()) kept.push_back(file);
    for (const char* file : {"empty.txt", "big.bin"})
      if (std::find(removed.begin(), removed.end(), file) == removed.end()) kept.push_back(file);
    std::sort(kept.begin(), kept.end());
    return kept;
  }

  std::vector<std::string> Selected() {
    std::vector<std::string> files;
    for (const std::string& file : CatalogFiles()) files.push_back(file.substr(5));  // "/src/"
    return files;
  }

  static constexpr const char* kAll[] = {
      "a.txt",        "report.bak",      "notes.OLD",     "x.tmp",       "cache.tmp/inside.txt",
      "Temp/t.txt",   "ＤＯＣＳ/d.txt",  ".hidden",       ".hiddendir/h.txt", "ro.txt",
  };
};

TEST_F(FilterTest, PatternsSizesAndAttributesChooseTheFiles) {
  const struct {
    const char* name;
    std::function<void(tasks::BackupTask&)> set;
    std::vector<std::string> selected;
  } cases[] = {
      {"no filter", [](auto&) {}, AllBut({})},
      {"an extension also excludes a folder with it",
       [](auto& t) { t.ExcludeExtensions = {"tmp"}; }, AllBut({"x.tmp", "cache.tmp/inside.txt"})},
      {"a regular expression over extensions", [](auto& t) { t.ExcludeExtensions = {"^(bak|old)$"}; },
       AllBut({"report.bak", "notes.OLD"})},
      {"a plain pattern ignores case", [](auto& t) { t.ExcludeExtensions = {"BAK"}; },
       AllBut({"report.bak"})},
      {"an upper-case expression never matches a lower-cased name",
       [](auto& t) { t.ExcludeDirectories = {"^Temp$"}; }, AllBut({})},
      {"a lower-case expression matches TEMP", [](auto& t) { t.ExcludeDirectories = {"^temp$"}; },
       AllBut({"Temp/t.txt"})},
      {"a plain folder pattern", [](auto& t) { t.ExcludeDirectories = {"TEMP"}; },
       AllBut({"Temp/t.txt"})},
      {"full-width letters are lower-cased too",
       [](auto& t) { t.ExcludeDirectories = {"ｄｏｃｓ"}; }, AllBut({"ＤＯＣＳ/d.txt"})},
      {"a folder pattern is not applied to files", [](auto& t) { t.ExcludeDirectories = {"a.txt"}; },
       AllBut({})},
      {"MinimumSize 1 leaves out empty files", [](auto& t) { t.MinimumSize = 1; },
       AllBut({"empty.txt"})},
      {"MaximumSize", [](auto& t) { t.MaximumSize = 10; }, AllBut({"big.bin"})},
      {"MaximumSize 0 is no limit", [](auto& t) { t.MaximumSize = 0; }, AllBut({})},
      {"IncludeAttributes read-only", [](auto& t) { t.IncludeAttributes = 0x01; }, {"ro.txt"}},
      {"ExcludeAttributes hidden also leaves out hidden folders",
       [](auto& t) { t.ExcludeAttributes = 0x02; }, AllBut({".hidden", ".hiddendir/h.txt"})},
      {"ExcludeAttributes read-only", [](auto& t) { t.ExcludeAttributes = 0x01; },
       AllBut({"ro.txt"})},
  };
  const tasks::BackupTask defaults = task;
  for (const auto& c : cases) {
    task = defaults;
    c.set(task);
    ASSERT_EQ(ListOnly(), plat::S_OK) << c.name;
    EXPECT_THAT(Selected(), ElementsAreArray(c.selected)) << c.name;
    context.ReleaseRun(true);
  }
}

TEST_F(EngineTest, ModifiedOnlySelectsFilesWrittenAfterTheLastBackupToTheSecond) {
  const auto set_time = [&](const std::string& relative, const char* local) {
    plat::LocalTime t;
    ASSERT_TRUE(plat::ParseLocalTime(local, t));
    const plat::FILETIME ft = plat::FileTimeFromLocal(t);
    ASSERT_TRUE(plat::fs::SetFileTime(MakeFile(relative), nullptr, nullptr, &ft));
  };
  set_time("src/same.txt", "2024/05/01 10:00:00");
  set_time("src/later.txt", "2024/05/01 10:00:01");
  set_time("src/older.txt", "2023/12/31 23:59:59");
  const struct {
    bool modified_only;
    const char* last_backup;
    std::vector<std::string> selected;
  } cases[] = {
      {true, "2024/05/01 10:00:00", {"/src/later.txt"}},
      {true, "", {"/src/later.txt", "/src/older.txt", "/src/same.txt"}},
      {false, "2024/05/01 10:00:00", {"/src/later.txt", "/src/older.txt", "/src/same.txt"}},
  };
  for (const auto& c : cases) {
    task.ModifiedOnly = c.modified_only;
    task.LastBackup = c.last_backup;
    ASSERT_EQ(ListOnly(), plat::S_OK);
    EXPECT_THAT(CatalogFiles(), ElementsAreArray(c.selected)) << c.last_backup;
    context.ReleaseRun(true);
  }
}

TEST_F(EngineTest, AnInvalidRegularExpressionEndsTheRunWithAReportedError) {
  MakeFile("src/a.txt");
  task.ExcludeDirectories = {"^(unclosed$"};
  EXPECT_EQ(ListOnly(), plat::E_INVALIDARG);
  EXPECT_THAT(window.Requests(), ElementsAre("progress 0/-2", HasSubstr("^(unclosed$")));
}

// --- folders left out ----------------------------------------------------------

TEST_F(EngineTest, TheWorkingAndLogFoldersInsideASourceAreLeftOutUnderAnySpelling) {
  const std::string home = tasks::Folders().home;
  MakeFile("home/Task/x.task");
  MakeFile("home/Temporary/y.txt");  // shares a prefix with Temp, not a component
  MakeFile("home/Temp/leftover.txt");
  MakeFile("home/Logs/old.log");
  fs::create_directory_symlink(home, scratch / "alias");
  for (const std::string& root : {home, scratch / "alias", home + "/"}) {
    task.Source = {root};
    ASSERT_EQ(ListOnly(), plat::S_OK) << root;
    std::vector<std::string> names;
    for (const std::string& file : CatalogFiles()) names.push_back(fs::path(file).filename());
    EXPECT_THAT(names, ElementsAre("x.task", "y.txt")) << root;
    EXPECT_THAT(LogLines(), Not(Contains(HasSubstr("スキップ"))));
    context.ReleaseRun(true);
  }
}

TEST_F(EngineTest, ExcludedPathsCutWholeComponents) {
  MakeFile("src/doc/a.txt");
  MakeFile("src/docs/b.txt");
  MakeFile("src/doc/deeper/c.txt");
  for (const std::string& excluded : {source + "/doc", source + "/doc/", source + "//doc"}) {
    task.ExcludePaths = {excluded};
    ASSERT_EQ(ListOnly(), plat::S_OK);
    EXPECT_THAT(CatalogFiles(), ElementsAre("/src/docs/b.txt")) << excluded;
    context.ReleaseRun(true);
  }
}

TEST_F(EngineTest, LinksToFoldersAreNeverWalkedLinksToFilesAreFiles) {
  MakeFile("src/a.txt");
  MakeFile("outside/o.txt");
  fs::create_directory_symlink(source, scratch / "src/loop");
  fs::create_directory_symlink(scratch / "outside", scratch / "src/out");
  fs::create_symlink(scratch / "src/a.txt", scratch / "src/link.txt");
  ASSERT_EQ(ListOnly(), plat::S_OK);
  EXPECT_THAT(CatalogFiles(), ElementsAre("/src/a.txt", "/src/link.txt"));
}

TEST_F(EngineTest, NamesWithQuotesAndPercentSignsAreStoredUnchanged) {
  MakeFile("src/it's 100%.txt");
  MakeFile("src/%s'd\"ir/q\"uo%d.txt");
  ASSERT_EQ(ListOnly(), plat::S_OK);
  EXPECT_THAT(CatalogFiles(), ElementsAre("/src/%s'd\"ir/q\"uo%d.txt", "/src/it's 100%.txt"));
}

// --- skips ---------------------------------------------------------------------

TEST_F(EngineTest, AFolderThatCannotBeListedIsSkippedLoggedAndNothingInsideIsReported) {
  MakeFile("src/open.txt");
  MakeFile("src/locked/secret.txt");
  fs::permissions(scratch / "src/locked", fs::perms::none);
  plat::HRESULT result = plat::E_UNEXPECTED;
  ASSERT_TRUE(orvtest::RunWithoutAccessOverride([&] { result = ListOnly(); }));
  EXPECT_EQ(result, plat::S_OK);
  const std::string locked = source + "/locked/";
  EXPECT_THAT(context.skipped, ElementsAre(SkippedEntry{locked, plat::ERROR_ACCESS_DENIED}));
  EXPECT_THAT(LogLines(), Contains(HasSubstr("\t0x00000005\tスキップしました:\t" + locked +
                                             "\tBackupRoutines(346)")));
  EXPECT_THAT(CatalogFiles(), ElementsAre("/src/open.txt"));
}

TEST_F(EngineTest, AMissingRootIsOneSkipLineAndStillEnteredInTheExecutingPass) {
  MakeFile("src/a.txt");
  const std::string missing = scratch / "missing";
  task.Source = {missing, source};
  ASSERT_EQ(Execute(), plat::S_OK);
  EXPECT_THAT(job.calls, ElementsAre("begin", "enter missing|", "leave missing|", "enter src|",
                                     "file src|/a.txt", "leave src|", "end 00000000"));
  EXPECT_THAT(LogLines(), Contains(HasSubstr("\t0x00000003\tスキップしました:\t" + missing +
                                             "/\tBackupRoutines(322)")));
  // A missing source is a failure to back it up, not a silent success.
  EXPECT_THAT(context.skipped, ElementsAre(SkippedEntry{missing + "/", plat::ERROR_PATH_NOT_FOUND}));
}

// --- what no backup can hold ----------------------------------------------------

// Sockets, FIFOs and devices never reach a job: the default filter (system
// files out) leaves them out silently; a filter that takes them has the
// executing pass list each once, with its own code.
TEST_F(EngineTest, SpecialFilesTheFiltersTakeAreSkippedOnceWithTheirOwnCode) {
  MakeFile("src/a.txt");
  const std::vector<std::string> special = orvtest::MakeSpecialFiles(source);
  ASSERT_FALSE(special.empty());
  const std::vector<std::string> only_a = {"begin", "enter src|", "file src|/a.txt", "leave src|",
                                           "end 00000000"};
  ASSERT_EQ(Execute(), plat::S_OK);
  EXPECT_THAT(job.calls, ElementsAreArray(only_a));
  EXPECT_THAT(context.skipped, IsEmpty());
  context.ReleaseRun(true);
  job.calls.clear();

  task.ExcludeAttributes = 0;
  ASSERT_EQ(ListOnly(), plat::S_OK);
  EXPECT_THAT(CatalogFiles(), ElementsAre("/src/a.txt"));
  EXPECT_THAT(context.skipped, IsEmpty());
  context.executing_pass = true;
  ASSERT_EQ(ListBackupFile(job, &context), plat::S_OK);
  EXPECT_THAT(job.calls, ElementsAreArray(only_a));
  std::vector<SkippedEntry> skipped;
  for (const std::string& name : special) {
    skipped.push_back({source + "/" + name, plat::ERROR_CANT_ACCESS_FILE});
    EXPECT_THAT(LogLines(), Contains(EndsWith("\t0x00000780\tスキップしました:\t" + source + "/" + name)));
  }
  EXPECT_THAT(context.skipped, UnorderedElementsAreArray(skipped));
}

bool IsSysfs(const char* path) {
  struct statfs fs {};
  return statfs(path, &fs) == 0 && fs.f_type == SYSFS_MAGIC;
}

// The kernel's own views (/proc, /sys, ...) hold no data of the user's and
// invent sizes and times: a folder on one is one skip line with the code of
// special files, whether a source names it or it is mounted inside one, and
// nothing in it is looked at. It is no unreadable source.
TEST_F(EngineTest, PseudoFileSystemsAreSkippedWholeWithOneLine) {
  if (!IsSysfs("/sys/kernel/mm")) GTEST_SKIP() << "no sysfs at /sys/kernel/mm";
  MakeFile("src/a.txt");
  task.Source = {source, "/sys/kernel/mm"};
  ASSERT_EQ(Execute(), plat::S_OK);
  EXPECT_THAT(job.calls, ElementsAre("begin", "enter src|", "file src|/a.txt", "leave src|",
                                     "enter mm|", "leave mm|", "end 00000000"));
  EXPECT_THAT(context.skipped,
              ElementsAre(SkippedEntry{"/sys/kernel/mm/", plat::ERROR_CANT_ACCESS_FILE}));
  EXPECT_THAT(LogLines(), Contains(HasSubstr("\t0x00000780\tスキップしました:\t/sys/kernel/mm/"
                                             "\tBackupRoutines(350)")));
  EXPECT_FALSE(context.source_root_unread);
  context.ReleaseRun(true);
  job.calls.clear();

  orvtest::ScratchMount proc(source + "/proc", "proc");
  ORVTEST_REQUIRE_MOUNT(proc);
  task.Source = {source};
  ASSERT_EQ(Execute(), plat::S_OK);
  EXPECT_THAT(job.calls, ElementsAre("begin", "enter src|", "file src|/a.txt", "leave src|",
                                     "end 00000000"));
  EXPECT_THAT(context.skipped,
              ElementsAre(SkippedEntry{source + "/proc/", plat::ERROR_CANT_ACCESS_FILE}));
}

// --- passes --------------------------------------------------------------------

TEST_F(EngineTest, TwoSourcesOfOneNameBecomeTwoRootsInEachPass) {
  MakeFile("x/Data/a.txt", 3);
  MakeFile("y/Data/sub/b.txt", 4);
  task.Source = {scratch / "x/Data", scratch / "y/Data"};
  ASSERT_EQ(ListOnly(), plat::S_OK);
  EXPECT_EQ(context.selected_bytes, 7);
  context.executing_pass = true;
  ASSERT_EQ(ListBackupFile(job, &context), plat::S_OK);
  EXPECT_EQ(context.selected_bytes, 14);  // grows in every pass

  Catalog& catalog = *context.catalog;
  const std::vector<std::string> names = {catalog.GetRootFolderName(1), catalog.GetRootFolderName(2),
                                          catalog.GetRootFolderName(3), catalog.GetRootFolderName(4)};
  EXPECT_THAT(names, ElementsAre("Data", "Data~1", "Data", "Data~1"));
  EXPECT_EQ(catalog.GetRootSource(2), scratch / "y/Data");
  EXPECT_EQ(catalog.GetRootSource(5), "");
  EXPECT_THAT(CatalogFiles(), ElementsAre("/x/Data/a.txt", "/y/Data/sub/b.txt"));
  EXPECT_THAT(job.calls,
              ElementsAre("begin", "enter Data|", "file Data|/a.txt", "leave Data|", "enter Data~1|",
                          "enter Data~1|/sub/", "file Data~1|/sub/b.txt", "leave Data~1|/sub/",
                          "leave Data~1|", "end 00000000"));
}

TEST_F(EngineTest, MoreThanOneHundredClashingRootsEndThePassWithoutItsEnd) {
  task.Source.clear();
  // Appended, not "literal" + string: g++ 12 at -O3 warns -Wrestrict on that.
  for (int i = 0; i <= 100; ++i) {
    task.Source.push_back(scratch / std::string("d").append(std::to_string(i)).append("/Data"));
  }
  EXPECT_EQ(Execute(), plat::E_INVALIDARG);
  EXPECT_THAT(job.calls, Not(Contains(HasSubstr("end"))));
  EXPECT_EQ(context.catalog->GetRootFolderName(100), "Data~99");
  EXPECT_EQ(context.catalog->GetRootFolderName(101), "");  // rolled back
}

TEST_F(EngineTest, AListingThatSelectsNothingWarnsAndFails) {
  MakeFile("src/only.tmp");
  task.ExcludeExtensions = {"tmp"};
  EXPECT_EQ(ListOnly(), plat::E_INVALIDARG);
  EXPECT_THAT(window.Requests(),
              ElementsAre("box warning/ok 対象となるファイルがありません。 -> ok"));
}

TEST_F(EngineTest, CallbackFailuresAndCancelEndTheWalkAndReachOnEndBackup) {
  MakeFile("src/a.txt");
  MakeFile("second/b.txt");
  task.Source = {source, scratch / "second"};
  const struct {
    const char* name;
    std::function<void(orvtest::RecordingJob&)> set;
    plat::HRESULT result;
    std::vector<std::string> calls;
  } cases[] = {
      {"a failing file", [](auto& j) { j.failing_file = "a.txt", j.file_result = plat::E_ACCESSDENIED; },
       plat::E_ACCESSDENIED,
       {"begin", "enter src|", "file src|/a.txt", "end 80070005"}},
      {"a failing begin", [](auto& j) { j.begin_result = plat::E_FAIL; }, plat::E_FAIL,
       {"begin", "end 80004005"}},
      {"cancel seen by the next folder", [](auto& j) { j.cancelling_file = "a.txt"; }, plat::E_FAIL,
       {"begin", "enter src|", "file src|/a.txt", "leave src|", "enter second|", "end 80004005"}},
  };
  for (const auto& c : cases) {
    job = orvtest::RecordingJob();
    c.set(job);
    EXPECT_EQ(Execute(), c.result) << c.name;
    EXPECT_THAT(job.calls, ElementsAreArray(c.calls)) << c.name;
    context.ReleaseRun(false);
  }
}

TEST_F(EngineTest, ACatalogThatFailsDuringAPassEndsItAsAReportedFailure) {
  orvtest::ScratchMount disk(scratch / "small", "tmpfs", "size=1M");
  ORVTEST_REQUIRE_MOUNT(disk);
  tasks::SetWorkingFolder(disk.path());
  // Enough files that the catalog must grow on the full disk.
  for (int i = 0; i < 3000; ++i) MakeFile("src/file" + std::to_string(i) + ".txt");
  ASSERT_EQ(OpenRun(job, &context, task, &window), plat::S_OK);
  orvtest::FillDisk(disk.path());

  EXPECT_EQ(ListBackupFile(job, &context), plat::HRESULT_FROM_WIN32(plat::ERROR_DISK_FULL));
  EXPECT_THAT(window.Requests(),
              ElementsAre("progress 0/-2", StartsWith("box warning/ok エラー：80070070\r\n")));
  EXPECT_THAT(LogLines(), Contains(HasSubstr("\tBackupRoutines(360)\t80070070")));
  context.ReleaseRun(false);
}

}  // namespace
