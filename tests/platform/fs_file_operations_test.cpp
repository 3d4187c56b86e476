/*
 * Checks the Windows-style file operation wrappers against a scratch folder that the fixture
 * rebuilds for each test: "file" holding "content", a folder "full" with an empty "inside", and an
 * empty folder "empty". A failing call must return false and leave a Windows code for
 * GetLastError, so the code is read right after the call. Copies are checked for what they carry
 * over, for replacing a target without touching its other hard links, and for leaving no temporary
 * file, even when the target volume fills up. Two tests need a tmpfs mount made through
 * ScratchMount.
 */
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/fs/file_info.h"
#include "platform/fs/file_operations.h"
#include "support/scratch_dir.h"
#include "support/scratch_mount.h"

namespace plat::fs {
namespace {

using orvtest::ReadAll;
using orvtest::ScratchDir;
using orvtest::WriteAll;

// Counts a folder's entries. std::filesystem::directory_iterator never yields "." or "..", so an
// empty folder gives 0 and the copy tests can show that only the expected names remain.
long EntryCount(const std::filesystem::path& folder) {
  return std::distance(std::filesystem::directory_iterator(folder),
                       std::filesystem::directory_iterator());
}

class FileOperationsTest : public ::testing::Test {
 protected:
  ScratchDir dir;
  void SetUp() override {
    WriteAll(dir / "file", "content");
    // No call creates "full" before this one, so WriteAll must make the missing parent folder.
    WriteAll(dir / "full/inside", "");
    std::filesystem::create_directory(dir / "empty");
  }
};

// Each row makes one call that must fail on the fixture tree and names the exact code it must
// leave. The rows often pair a call with the wrong kind of target: RemoveDirectory on a file gives
// ERROR_DIRECTORY, while DeleteFile on a folder gives ERROR_ACCESS_DENIED.
TEST_F(FileOperationsTest, FailuresGiveTheWindowsCodes) {
  const struct {
    const char* what;
    // Captureless lambdas convert to this plain function pointer, which lets the table be a const
    // array of aggregates.
    bool (*call)(const std::string& base);
    DWORD error;
  } cases[] = {
      {"create an existing folder",
       [](const std::string& b) { return CreateDirectory(b + "/empty", nullptr); }, ERROR_ALREADY_EXISTS},
      {"create in a missing folder",
       [](const std::string& b) { return CreateDirectory(b + "/no/such", nullptr); }, ERROR_PATH_NOT_FOUND},
      {"remove a full folder", [](const std::string& b) { return RemoveDirectory(b + "/full"); },
       ERROR_DIR_NOT_EMPTY},
      {"remove a file as a folder", [](const std::string& b) { return RemoveDirectory(b + "/file"); },
       ERROR_DIRECTORY},
      {"delete a folder as a file", [](const std::string& b) { return DeleteFile(b + "/empty"); },
       ERROR_ACCESS_DENIED},
      {"delete a missing file", [](const std::string& b) { return DeleteFile(b + "/missing"); },
       ERROR_FILE_NOT_FOUND},
      {"move onto an existing name",
       [](const std::string& b) { return MoveFile(b + "/file", b + "/full/inside"); }, ERROR_ALREADY_EXISTS},
      {"move a missing file", [](const std::string& b) { return MoveFile(b + "/missing", b + "/x"); },
       ERROR_FILE_NOT_FOUND},
      {"copy onto an existing name when told not to",
       [](const std::string& b) { return CopyFile(b + "/file", b + "/full/inside", true); }, ERROR_FILE_EXISTS},
      {"copy a folder", [](const std::string& b) { return CopyFile(b + "/full", b + "/x", false); },
       ERROR_ACCESS_DENIED},
      {"link onto an existing name",
       [](const std::string& b) { return CreateHardLink(b + "/full/inside", b + "/file"); }, ERROR_ALREADY_EXISTS},
      {"is a file a folder", [](const std::string& b) { return PathIsDirectory(b + "/file"); }, ERROR_DIRECTORY},
      {"is a full folder empty", [](const std::string& b) { return PathIsDirectoryEmpty(b + "/full"); },
       ERROR_DIR_NOT_EMPTY},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(c.call(dir.path())) << c.what;
    EXPECT_EQ(GetLastError(), c.error) << c.what;
  }
  // The failed move and copy aimed at full/inside must not have changed either file.
  EXPECT_EQ(ReadAll(dir / "file"), "content");
  EXPECT_EQ(ReadAll(dir / "full/inside"), "");
}

// With MOVEFILE_REPLACE_EXISTING the move overwrites full/inside, which plain MoveFile refuses in
// the failure table. A folder then moves by plain MoveFile within the same volume.
TEST_F(FileOperationsTest, MoveReplacesOnlyWhenAsked) {
  ASSERT_TRUE(MoveFileEx(dir / "file", dir / "full/inside", MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(ReadAll(dir / "full/inside"), "content");
  EXPECT_FALSE(PathFileExists(dir / "file"));
  ASSERT_TRUE(MoveFile(dir / "full", dir / "moved"));
  EXPECT_TRUE(PathIsDirectory(dir / "moved"));
}

// The source gets mode 0640, a user xattr and a set write time. FILE_ATTRIBUTE_NORMAL clears its
// archive mark. The copy must keep the first three, yet come out marked FILE_ATTRIBUTE_ARCHIVE
// alone.
TEST_F(FileOperationsTest, CopyTakesStreamsModeAndTimesButNotTheArchiveMark) {
  const std::string source = dir / "file";
  chmod(source.c_str(), 0640);
  ASSERT_EQ(setxattr(source.c_str(), "user.note", "hello", 5, 0), 0);
  const FILETIME write = FileTimeFromUnix(1'500'000'000, 700);
  // In the Windows argument order the last pointer is the write time, and the two nullptr leave
  // the creation and access times unchanged.
  ASSERT_TRUE(SetFileTime(source, nullptr, nullptr, &write));
  ASSERT_TRUE(SetFileAttributes(source, FILE_ATTRIBUTE_NORMAL));

  ASSERT_TRUE(CopyFile(source, dir / "copy", false));
  EXPECT_EQ(ReadAll(dir / "copy"), "content");
  char note[8] = {};
  // getxattr returns the value's length: 5 for "hello" shows the attribute came along.
  EXPECT_EQ(getxattr((dir / "copy").c_str(), "user.note", note, sizeof note), 5);
  FileEntry copy;
  ASSERT_TRUE(GetFileEntry(dir / "copy", copy));
  EXPECT_EQ(copy.last_write_time, write);
  EXPECT_EQ(copy.attributes, FILE_ATTRIBUTE_ARCHIVE) << "new content carries the archive bit";
  struct stat st {};
  ASSERT_EQ(stat((dir / "copy").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

// The old target gets a stale xattr and a second name, "previous-generation". After the copy the
// target's name has the new content and none of the old attributes, but the other link still reads
// "older backup". So a new file took the name, and the old file was not written over.
TEST_F(FileOperationsTest, CopyReplacesTheOldFileWholeAndLeavesItsOtherNamesAlone) {
  const std::string old_copy = dir / "full/inside";
  WriteAll(old_copy, "older backup");
  ASSERT_EQ(setxattr(old_copy.c_str(), "user.stale", "x", 1, 0), 0);
  ASSERT_TRUE(CreateHardLink(dir / "previous-generation", old_copy));
  ASSERT_TRUE(CopyFile(dir / "file", old_copy, false));
  EXPECT_EQ(ReadAll(old_copy), "content");
  EXPECT_LT(getxattr(old_copy.c_str(), "user.stale", nullptr, 0), 0);
  EXPECT_EQ(ReadAll(dir / "previous-generation"), "older backup");
  EXPECT_EQ(EntryCount(dir / "full"), 1) << "no temporary file is left beside the copy";
}

// Both names must give the same file_id, and the shared file a link_count of 2.
TEST_F(FileOperationsTest, HardLinksShareTheFile) {
  ASSERT_TRUE(CreateHardLink(dir / "second", dir / "file"));
  FileEntry a, b;
  ASSERT_TRUE(GetFileEntry(dir / "file", a));
  ASSERT_TRUE(GetFileEntry(dir / "second", b));
  EXPECT_EQ(a.file_id, b.file_id);
  EXPECT_EQ(b.link_count, 2u);
}

// With a unique of 0, each of twenty calls must create a new empty file of mode 0600 under a
// distinct name. The name is the prefix's first three letters, four hex digits and ".tmp", so
// "DBcatalog" gives 11-character names such as DBc followed by four digits.
TEST_F(FileOperationsTest, TempFileNamesAreNewFilesWithPrefixAndHexDigits) {
  std::set<std::string> made;
  for (int i = 0; i < 20; ++i) {
    std::string path;
    const std::uint32_t unique = GetTempFileName(dir.path().string(), "DBcatalog", 0, path);
    ASSERT_NE(unique, 0u);
    EXPECT_TRUE(made.insert(path).second);
    const std::string name = path.substr(path.rfind('/') + 1);
    EXPECT_EQ(name.substr(0, 3), "DBc");
    // 3 prefix letters plus 4 digits plus the 4 characters of ".tmp".
    EXPECT_EQ(name.size(), 3u + 4 + 4);
    EXPECT_TRUE(name.ends_with(".tmp"));
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }
  std::string named;
  // A nonzero unique is returned as given and only builds the name: 0x1A2B with "QVE" gives
  // QVE1A2B.tmp in upper-case hex.
  EXPECT_EQ(GetTempFileName(dir.path().string(), "QVE", 0x1A2B, named), 0x1A2Bu);
  EXPECT_EQ(named, dir / "QVE1A2B.tmp");
  EXPECT_FALSE(PathFileExists(named)) << "a given number only forms the name";
  // A missing folder makes the call return 0 and sets ERROR_PATH_NOT_FOUND.
  EXPECT_EQ(GetTempFileName(dir / "missing", "DB", 0, named), 0u);
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

TEST_F(FileOperationsTest, PathTests) {
  // A dangling symlink still counts as existing, so PathFileExists looks at the link itself and
  // not at its target.
  symlink("nowhere", (dir / "dangling").c_str());
  EXPECT_TRUE(PathFileExists(dir / "dangling"));
  EXPECT_TRUE(PathIsDirectory(dir / "full"));
  EXPECT_TRUE(PathIsDirectoryEmpty(dir / "empty"));
  EXPECT_FALSE(PathFileExists(dir / "missing"));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

// MoveFileEx with flags 0 refuses a move to another volume with ERROR_NOT_SAME_DEVICE. Plain
// MoveFile copies the file there and deletes the source, but still refuses a folder, here one
// holding a subfolder.
TEST_F(FileOperationsTest, MovingAFileToAnotherVolumeCopiesAndDeletes) {
  orvtest::ScratchMount other(dir / "other", "tmpfs", "size=4m");
  ORVTEST_REQUIRE_MOUNT(other);
  ASSERT_TRUE(CreateDirectory(dir / "empty/sub", nullptr));
  EXPECT_FALSE(MoveFileEx(dir / "file", other / "file", 0));
  EXPECT_EQ(GetLastError(), ERROR_NOT_SAME_DEVICE);
  ASSERT_TRUE(MoveFile(dir / "file", other / "file"));
  EXPECT_EQ(ReadAll(other / "file"), "content");
  EXPECT_FALSE(PathFileExists(dir / "file"));
  EXPECT_FALSE(MoveFile(dir / "empty", other / "empty"));
  EXPECT_EQ(GetLastError(), ERROR_NOT_SAME_DEVICE) << "folders do not move across volumes";
}

// A 1 MiB source cannot fit on the 256k volume. Copying to a new name and over "existing" must
// both fail with ERROR_DISK_FULL, leave no partial new file and keep "keep me" whole.
TEST_F(FileOperationsTest, ACopyThatDoesNotFitLeavesNoFileAndTheOldOneWhole) {
  orvtest::ScratchMount small(dir / "small", "tmpfs", "size=256k");
  ORVTEST_REQUIRE_MOUNT(small);
  WriteAll(dir / "big", std::string(1 << 20, 'b'));
  WriteAll(small / "existing", "keep me");
  for (const std::string& target : {small / "new", small / "existing"}) {
    EXPECT_FALSE(CopyFile(dir / "big", target, false)) << target;
    EXPECT_EQ(GetLastError(), ERROR_DISK_FULL);
  }
  EXPECT_FALSE(PathFileExists(small / "new"));
  EXPECT_EQ(ReadAll(small / "existing"), "keep me");
  EXPECT_EQ(EntryCount(small.path()), 1) << "no temporary file is left behind";
}

}  // namespace
}  // namespace plat::fs
