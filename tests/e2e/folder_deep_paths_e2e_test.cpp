// Files below a path longer than the system takes in one piece (PATH_MAX):
// every folder form backs them up, and so does every archive whose format
// holds their names; one whose name an archive cannot hold is skipped and
// said so.

#include <gtest/gtest.h>

#include "folder_task.h"
#include "kiln/qva/unpack/qva_unpacker.h"
#include "support/deep_path.h"

namespace {

using namespace orvtest;

constexpr char kPassword[] = "secret";

class FolderDeepPaths : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteAll(dir_ / "src/a.txt", "alpha");
    const std::string deep = WriteDeepFile(dir_ / "src/deep", "deep.txt", "deep content");
    ASSERT_FALSE(deep.empty());
    below_source_ = deep.substr((dir_ / "src/").size());
    task_.source = dir_ / "src";
    task_.extra_task["Password"] = tasks::ScramblePassword(kPassword);
  }

  ProgramResult RunForm(int type, int encryption) {
    task_.type = type;
    task_.encryption = encryption;
    task_.destination = dir_ / ("dst" + std::to_string(type) + std::to_string(encryption));
    fs::create_directories(task_.destination);
    WriteFolderTask(dir_, task_);
    return RunTask();
  }
  fs::path TaskFolder() const { return fs::path(task_.destination) / "T"; }

  // The plain content of the deep file's backup below `folder` (the
  // source's copy), in the task's encoding.
  std::string StoredBelow(const fs::path& folder) {
    const std::string suffix[] = {"", ".qve", ".gz"};
    const std::string shallow = dir_ / "shallow";
    WriteAll(shallow + suffix[task_.encryption],
             ReadDeepFile((folder / below_source_).string() + suffix[task_.encryption]));
    return StoredContent(shallow, task_.encryption, kPassword, dir_ / "decoded");
  }

  ScratchDir dir_;
  FolderTask task_;
  std::string below_source_;  // the deep file's path below the source folder
};

TEST_F(FolderDeepPaths, EveryFolderFormBacksThemUp) {
  const struct {
    int type;
    int encryption;
  } forms[] = {{1, 0}, {1, 1}, {1, 2}, {2, 0}, {2, 1}, {2, 2}};
  for (const auto& form : forms) {
    SCOPED_TRACE(std::to_string(form.type) + "/" + std::to_string(form.encryption));
    const ProgramResult result = RunForm(form.type, form.encryption);
    EXPECT_EQ(result.exit_status, 0) << result.err;
    // The skipped lines' paths would be too long to show.
    EXPECT_NE(result.out.find(": completed: 2 files"), std::string::npos);
    EXPECT_EQ(result.out.find("skipped 0x"), std::string::npos);
    const fs::path copy = form.type == 1 ? TaskFolder() / "src"
                                         : TaskFolder() / TaskValue(dir_, "LastGeneration") / "src";
    EXPECT_EQ(StoredBelow(copy), "deep content");
  }
}

// Read back by python's zipfile (unzip cuts such names short).
TEST_F(FolderDeepPaths, ArchivesHoldThemUnderTheirWholeNames) {
  if (!HaveTool("python3")) GTEST_SKIP() << "python3 is not installed";
  ProgramResult result = RunForm(4, 0);
  ASSERT_EQ(result.exit_status, 0) << result.out.size() << result.err;
  const std::string zip = TaskFolder() / FilesBelow(TaskFolder()).back();
  EXPECT_EQ(Shell("python3 -c 'import sys, zipfile; "
                  "sys.stdout.write(zipfile.ZipFile(sys.argv[1]).read(sys.argv[2]).decode())' '" +
                  zip + "' 'src/" + below_source_ + "'"),
            "deep content");

  result = RunForm(5, 1);
  ASSERT_EQ(result.exit_status, 0) << result.out.size() << result.err;
  const std::string out = dir_ / "unpacked";
  fs::create_directories(out);
  std::vector<kiln::qva::unpack::QvaUnpackFailure> failures;
  ASSERT_TRUE(kiln::qva::unpack::ExtractArchive(TaskFolder() / FilesBelow(TaskFolder()).back(),
                                                kPassword, out, false, failures));
  EXPECT_TRUE(failures.empty());
  EXPECT_EQ(ReadDeepFile(out + "/src/" + below_source_), "deep content");
}

// A ZIP entry's header and name must fit in one of the writer's buffers:
// the file, and each folder on its way whose name does not fit, are
// skipped (their lines are too long to show here).
TEST_F(FolderDeepPaths, AFileWhoseNameAnArchiveCannotHoldIsSkippedAndSaidSo) {
  const std::string deeper =
      WriteDeepFile(dir_ / "src/deeper", "deeper.txt", "too deep", std::size_t{40} << 10);
  ASSERT_FALSE(deeper.empty());
  const ProgramResult result = RunForm(4, 0);
  EXPECT_EQ(result.exit_status, 0) << result.err;
  EXPECT_NE(result.out.find("skipped 0x000000ce " + deeper + "\n"), std::string::npos);
  EXPECT_EQ(result.out.find(" 0 skipped"), std::string::npos);
}

}  // namespace
