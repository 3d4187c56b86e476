#include "engine/job/delete_folder_tree.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/scratch_dir.h"
#include "support/small_disk.h"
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
  orvtest::SmallDisk disk(working + "/mounted");
  if (!disk.Mounted()) GTEST_SKIP() << disk.Problem();
  orvtest::WriteAll(disk.Folder() + "/on-the-disk.txt", "stays");
  EXPECT_EQ(DeleteFolderTree(working, false), 1);
  EXPECT_EQ(orvtest::ReadAll(disk.Folder() + "/on-the-disk.txt"), "stays");
  EXPECT_FALSE(fs::exists(working + "/a.txt"));
}

TEST_F(DeleteFolderTreeTest, TheWorkingFolderIsEmptiedOnlyInsideItsConfiguredTree) {
  EXPECT_FALSE(EmptyWorkingFolder(scratch / "outside"));
  ExpectOutsideUntouched();
  EXPECT_TRUE(EmptyWorkingFolder(working + "/deep"));
  EXPECT_TRUE(fs::exists(working + "/a.txt"));
  EXPECT_FALSE(fs::exists(working + "/deep"  "/er"));
  EXPECT_TRUE(EmptyWorkingFolder(working));
  EXPECT_TRUE(fs::is_empty(working));
  ExpectOutsideUntouched();

  // A working folder reached through a link is emptied where it really is.
  orvtest::WriteAll(working + "/z.txt", "z");
  fs::create_directory_symlink(working, scratch / "work-link");
  tasks::SetWorkingFolder(scratch / "work-link");
  EXPECT_TRUE(EmptyWorkingFolder(scratch / "work-link"));
  EXPECT_TRUE(fs::is_empty(working));
  EXPECT_TRUE(fs::is_symlink(scratch / "work-link"));
}

}  // namespace
