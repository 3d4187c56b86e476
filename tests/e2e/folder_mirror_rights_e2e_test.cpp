// Mirror tasks run by an ordinary user against folders whose rights change:
// read-only source folders, whose rights the mirror's folders take, and a
// destination the user may no longer write to.

#include <gtest/gtest.h>

#include "folder_task.h"

namespace {

using namespace orvtest;

constexpr char kPassword[] = "secret";

class MirrorAsOtherUser : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::string reason; !FindOtherUser(user_, reason)) GTEST_SKIP() << reason;
    task_.type = 1;
    task_.extra_task["Password"] = tasks::ScramblePassword(kPassword);
  }

  // A source and a destination of their own for each encoding.
  fs::path Source(int encryption) const { return dir_ / ("src" + std::to_string(encryption)); }
  void StartTask(int encryption) {
    task_.encryption = encryption;
    task_.source = Source(encryption);
    task_.destination = dir_ / ("dst" + std::to_string(encryption));
    fs::create_directories(task_.destination);
    WriteFolderTask(dir_, task_);
  }
  fs::path MirrorFolder() const {
    return fs::path(task_.destination) / "T" / fs::path(task_.source).filename();
  }

  // Runs the task as the other user, who owns what the test made so far
  // except what `keep` names (which stays root's).
  ProgramResult RunAsUser(const std::vector<fs::path>& keep = {}) {
    for (const std::string& part : {dir_ / "home", dir_ / "xdg-data", task_.source, task_.destination})
      GiveTree(user_, part);
    for (const fs::path& path : keep) GiveTree(OtherUser{}, path);
    return RunProgramAs(user_, {ORVANDEL_BINARY, "/r", "task=T", "include_acl=on"});
  }

  // The plain content of the mirror's copy of `relative` in its encoding.
  std::string Stored(const std::string& relative) {
    return StoredContent(MirrorFolder() / relative, task_.encryption, kPassword, dir_ / "decoded");
  }

  ScratchDir dir_;
  OtherUser user_;
  FolderTask task_;
};

// The copy of a read-only source folder takes its rights, and later runs
// still write changed and new files into it.
TEST_F(MirrorAsOtherUser, ReadOnlySourceFoldersTakeChangesOnEveryRun) {
  for (const int encryption : {0, 1, 2}) {
    SCOPED_TRACE(encryption);
    const fs::path source = Source(encryption);
    WriteAll(source / "ro/a.txt", "one");
    fs::permissions(source / "ro", fs::perms(0555));
    StartTask(encryption);
    ProgramResult run = RunAsUser();
    ASSERT_EQ(run.exit_status, 0) << run.out << run.err;
    EXPECT_EQ(Mode(MirrorFolder() / "ro"), 0555u);

    fs::permissions(source / "ro", fs::perms(0755));
    WriteAll(source / "ro/a.txt", "two");
    WriteAll(source / "ro/b.txt", "new");
    fs::permissions(source / "ro", fs::perms(0555));
    run = RunAsUser();
    EXPECT_EQ(run.exit_status, 0) << run.out << run.err;
    EXPECT_EQ(run.out.find("skipped 0x"), std::string::npos) << run.out;
    EXPECT_EQ(Stored("ro/a.txt"), "two");
    EXPECT_EQ(Stored("ro/b.txt"), "new");
    EXPECT_EQ(Mode(MirrorFolder() / "ro"), 0555u);
  }
}

// The mirror's folder now belongs to someone else: the run fails and says
// so, instead of listing every source as skipped.
TEST_F(MirrorAsOtherUser, ADestinationTheUserCannotWriteToFailsTheRun) {
  for (const int encryption : {0, 1, 2}) {
    SCOPED_TRACE(encryption);
    const fs::path source = Source(encryption);
    WriteAll(source / "a.txt", "one");
    WriteAll(source / "sub/b.txt", "two");
    StartTask(encryption);
    ProgramResult run = RunAsUser();
    ASSERT_EQ(run.exit_status, 0) << run.out << run.err;

    WriteAll(source / "a.txt", "changed");
    WriteAll(source / "sub/b.txt", "changed");
    run = RunAsUser({MirrorFolder()});
    EXPECT_EQ(run.exit_status, 1) << run.out << run.err;
    EXPECT_EQ(run.out.find("skipped 0x"), std::string::npos) << run.out;
    EXPECT_NE(run.err.find(MirrorFolder().string()), std::string::npos) << run.err;
    EXPECT_EQ(Stored("a.txt"), "one");
  }
}

}  // namespace
