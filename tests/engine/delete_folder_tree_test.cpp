#include "engine/job/delete_folder_tree.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/run_as.h"
#include "support/scratch_dir.h"
#include "support/scratch_mount.h"
#include "tasks/settings.h"

namespace {

namespace fs = std::filesystem;

class DeleteFolderTreeTest : public ::testing::Test {
 protected:
  DeleteFolderTreeTest() {
    tasks::InitializeSettings(tasks::ResolveProgramFolders());
    working = tasks::GetWorkingFolder();
    orvtest::WriteAll(scratch / "outside/keep.txt", "keep");
    orvtest::WriteAll(scratch / "outside/inner/keep2.txt", "keep");
    orvtest::WriteAll(working + "/a.txt", "a");
    orvtest::WriteAll(working + "/deep/er/b.txt", "b");
    orvtest::WriteAll(working + "/readonly/c.txt", "c");
    fs::permissions(working + "/readonly/c.txt", fs::perms::owner_read);
    fs::create_directory_symlink(scratch / "outside", working + "/deep/to-outside");
    fs::create_symlink(scratch / "outside/keep.txt", working + "/file-link");
    fs::create_symlink(scratch / "nowhere", working + "/dangling");
  }

  void ExpectOutsideUntouched() {
    EXPECT_EQ(orvtest::ReadAll(scratch / "outside/keep.txt"), "keep");
    EXPECT_EQ(orvtest::ReadAll(scratch / "outside/inner/keep2.txt"), "keep");
  }

  orvtest::ScratchDir scratch;
  std::string working;
};

TEST_F(DeleteFolderTreeTest, EmptiesTheFolderWithoutFollowingLinksOutOfIt) {
  EXPECT_EQ(DeleteFolderTree(working, false), 1);
  EXPECT_TRUE(fs::is_directory(working));
  EXPECT_TRUE(fs::is_empty(working));
  ExpectOutsideUntouched();

  orvtest::WriteAll(working + "/x/y.txt", "y");
  EXPECT_EQ(DeleteFolderTree(working + "/", true), 1);
  EXPECT_FALSE(fs::exists(working));
  EXPECT_EQ(DeleteFolderTree(working, false), plat::E_FAIL);
}

TEST_F(DeleteFolderTreeTest, AFileSystemMountedInsideIsLeftAlone) {
  orvtest::ScratchMount disk(working + "/mounted", "tmpfs", "size=1M");
  ORVTEST_REQUIRE_MOUNT(disk);
  orvtest::WriteAll(disk.path() + "/on-the-disk.txt", "stays");
  EXPECT_EQ(DeleteFolderTree(working, false), 1);
  EXPECT_EQ(orvtest::ReadAll(disk.path() + "/on-the-disk.txt"), "stays");
  EXPECT_FALSE(fs::exists(working + "/a.txt"));
}

// A generation left unfinished holds copies of read-only source folders,
// with their rights: its ordinary user removes it all the same.
TEST_F(DeleteFolderTreeTest, FoldersWhoseRightsForbidRemovingTheirEntriesGoToo) {
  ORVTEST_REQUIRE_OTHER_USER(nobody);
  const std::string generation = scratch / "users/generation";
  orvtest::WriteAll(generation + "/read-only/a.txt", "a");
  orvtest::WriteAll(generation + "/closed/b.txt", "b");
  orvtest::WriteAll(generation + "/read-only/closed/c.txt", "c");
  for (const char* folder : {"/read-only/closed", "/closed"})
    fs::permissions(generation + folder, fs::perms::none);
  fs::permissions(generation + "/read-only", fs::perms(0555));
  ASSERT_TRUE(orvtest::GiveTree(nobody, scratch / "users"));
  EXPECT_TRUE(orvtest::RunAs(nobody, [&] {
    return DeleteFolderTree(generation, true) == 1 && !fs::exists(generation);
  }));
}

}  // namespace
