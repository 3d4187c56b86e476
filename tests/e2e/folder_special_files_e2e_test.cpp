// Entries of a source that are no files -- sockets, FIFOs, devices, the
// kernel's pseudo file systems -- run by the real program in every form a
// folder or disc task writes: once the filters take them they are skipped
// with their own code, listed with escaped names, and the run goes on.

#include <linux/magic.h>
#include <sys/statfs.h>

#include <gtest/gtest.h>

#include "folder_task.h"
#include "support/special_files.h"
#include "tasks/backup_task.h"
#include "tasks/password.h"
#include "tasks/settings.h"

namespace {

using namespace orvtest;

constexpr char kPassword[] = "special-secret";
constexpr char kSpecialCode[] = "skipped 0x00000780 ";

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

struct Form {
  const char* label;
  int type;
  int encryption;
  const char* suffix;  // of each backed-up file in a copy form
};

const Form kForms[] = {
    {"Mirror", 1, 0, ""},          {"MirrorQve", 1, 1, ".qve"},     {"MirrorGzip", 1, 2, ".gz"},
    {"Generations", 2, 0, ""},     {"GenerationsQve", 2, 1, ".qve"}, {"GenerationsGzip", 2, 2, ".gz"},
    {"Zip", 4, 0, nullptr},        {"Qva", 5, 1, nullptr},
};

void PrintTo(const Form& form, std::ostream* out) { *out << form.label; }

class SpecialFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    tasks::InitializeSettings(tasks::ResolveProgramFolders());
    task_ = SmallSourceTask(dir_);
    special_ = MakeSpecialFiles(dir_ / "src");
    ASSERT_FALSE(special_.empty());
    task_.extra_task["Password"] = tasks::ScramblePassword(kPassword);
  }

  // The task as it is set up, with the system attribute left to the filters.
  ProgramResult Run(std::uint32_t exclude_attributes, std::vector<std::string> options = {}) {
    task_.exclude_attributes = exclude_attributes;
    WriteFolderTask(dir_, task_);
    return RunTask(std::move(options));
  }

  void ExpectEachSkippedWithItsOwnCode(const ProgramResult& run) const {
    EXPECT_EQ(run.exit_status, 0) << run.out << run.err;
    for (const std::string& name : special_)
      EXPECT_TRUE(Contains(run.out, kSpecialCode + dir_ / ("src/" + name) + "\n")) << run.out;
    EXPECT_TRUE(Contains(run.out, "T: completed with skipped files: 2 files, 50,005 bytes, 3 skipped"))
        << run.out;
  }

  ScratchDir dir_;
  FolderTask task_;
  std::vector<std::string> special_;
};

class SpecialFilesInEachForm : public SpecialFiles, public ::testing::WithParamInterface<Form> {};

// The selection takes them here (system files included), so each form must
// leave them out itself: none fails the run, none is stored (an empty ".qve"
// of a socket was), and each is listed once with the same code.
TEST_P(SpecialFilesInEachForm, AreSkippedWithTheirOwnCodeAndTheRunGoesOn) {
  task_.type = GetParam().type;
  task_.encryption = GetParam().encryption;
  const ProgramResult run = Run(0);
  ExpectEachSkippedWithItsOwnCode(run);
  if (!GetParam().suffix) return;
  const std::string suffix = GetParam().suffix;
  const fs::path task_folder = dir_ / "dst/T";
  const std::vector<fs::path> generations = Generations(task_folder);
  const fs::path copy = task_.type == 2 && !generations.empty() ? generations.back() : task_folder;
  EXPECT_EQ(FilesBelow(copy / "src"), (std::vector<std::string>{"a.txt" + suffix, "sub/b.txt" + suffix}));
}

INSTANTIATE_TEST_SUITE_P(Forms, SpecialFilesInEachForm, ::testing::ValuesIn(kForms),
                         [](const auto& info) { return std::string(info.param.label); });

// An ISO image task selects its files through the same walk.
TEST_F(SpecialFiles, AreSkippedWithTheirOwnCodeByADiscImageTask) {
  task_.type = 3;
  fs::create_directories(dir_ / "iso");
  const ProgramResult run =
      Run(0, {"drive=Image DVD+R 4.7GB", "image_dir=" + dir_ / "iso", "confirm=off"});
  ExpectEachSkippedWithItsOwnCode(run);
  EXPECT_EQ(FilesBelow(dir_ / "iso").size(), 1u);
}

// The default filter leaves system files out: no line, a clean run.
TEST_F(SpecialFiles, AreLeftOutSilentlyByTheDefaultFilter) {
  const ProgramResult run = Run(tasks::kSystemAttribute);
  EXPECT_EQ(run.exit_status, 0) << run.out << run.err;
  EXPECT_FALSE(Contains(run.out, "skipped 0x")) << run.out;
  EXPECT_TRUE(Contains(run.out, "T: completed: 2 files, 50,005 bytes, 0 skipped")) << run.out;
}

// A name that is not UTF-8 is shown by its bytes' values, on the terminal
// as in the log, never passed on raw.
TEST_F(SpecialFiles, NamesThatAreNotUtf8AreShownEscaped) {
  task_.type = 4;
  const std::string raw_name = "pipe-caf\xe9\x9b";
  ASSERT_EQ(::mkfifo((dir_ / ("src/" + raw_name)).c_str(), 0600), 0);
  const ProgramResult run = Run(0);
  EXPECT_EQ(run.exit_status, 0) << run.out << run.err;
  const std::string shown = dir_ / "src/pipe-caf\\xe9\\x9b";
  EXPECT_TRUE(Contains(run.out, kSpecialCode + shown + "\n")) << run.out;
  EXPECT_FALSE(Contains(run.out, raw_name)) << run.out;
  EXPECT_TRUE(Contains(AllLogs(dir_), "スキップしました:\t" + shown + "\r\n")) << AllLogs(dir_);
}

bool IsSysfs(const std::string& path) {
  struct statfs fs {};
  return ::statfs(path.c_str(), &fs) == 0 && fs.f_type == SYSFS_MAGIC;
}

// Files of /sys claim a page as their size and hold a few bytes: none is a
// file of the user's, so a source there is one line and nothing is read
// (not one "changed while read" per file).
TEST_F(SpecialFiles, APseudoFileSystemIsOneLineAndNothingOfItIsBackedUp) {
  if (!IsSysfs("/sys/kernel/mm")) GTEST_SKIP() << "no sysfs at /sys/kernel/mm";
  task_.source = dir_ / "src;/sys/kernel/mm";
  const ProgramResult run = Run(tasks::kSystemAttribute);
  EXPECT_EQ(run.exit_status, 0) << run.out << run.err;
  EXPECT_TRUE(Contains(run.out, std::string(kSpecialCode) + "/sys/kernel/mm/\n")) << run.out;
  EXPECT_TRUE(Contains(run.out, "2 files, 50,005 bytes, 1 skipped")) << run.out;
  EXPECT_EQ(FilesBelow(dir_ / "dst/T/mm"), std::vector<std::string>{});
}

}  // namespace
