/*
 * Exercises the folder job's file-system helpers on real scratch files: finding volume roots and
 * what each volume keeps, making folder chains with given rights, copying times and security,
 * comparing files, computing a CRC from an open handle, listing named streams and setting
 * privileges. The three small helpers prepare the inputs: named streams, file entries and write
 * times. Most checks also read plat::GetLastError right after a call, so the last error each
 * helper leaves is part of what is tested. Tests that need a mount, another user, root or setfacl
 * skip the cases they cannot set up.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "folder/fs_helpers.h"
#include "kiln/checksum/crc32.h"
#include "platform/fs/file_info.h"
#include "platform/fs/file_operations.h"
#include "platform/fs/named_streams.h"
#include "support/run_as.h"
#include "support/shell.h"
#include "support/scratch_dir.h"
#include "support/scratch_mount.h"

namespace folderjob {
namespace {

namespace fs = plat::fs;
using orvtest::ReadAll;
using orvtest::ScratchDir;
using orvtest::Shell;
using orvtest::WriteAll;

// ASSERT inside a void helper returns from the helper only, so a failed create or write still lets
// the calling test run on.
void WriteStream(const std::string& path, const std::string& name, const std::string& content) {
  plat::IStream* raw = nullptr;
  ASSERT_TRUE(fs::CreateNamedStream(path, name, &raw));
  const auto stream = plat::ComPtr<plat::IStream>::Adopt(raw);
  ASSERT_EQ(stream->Write(content.data(), static_cast<std::uint32_t>(content.size()), nullptr),
            plat::S_OK);
}

// Uses EXPECT rather than ASSERT so it can return a value; on failure the test goes on with a
// default entry, and the message names the path.
fs::FileEntry FindData(const std::string& path) {
  fs::FileEntry data;
  EXPECT_TRUE(fs::GetFileEntry(path, data)) << path;
  return data;
}

void SetWriteTime(const std::string& path, plat::FILETIME time) {
  ASSERT_TRUE(fs::SetFileTime(path, nullptr, nullptr, &time));
}

TEST(Volumes, RootsAndCapabilitiesFollowTheMounts) {
  ScratchDir dir;
  orvtest::ScratchMount tmpfs(dir / "tmpfs", "tmpfs", "size=1m");
  orvtest::ScratchMount ramfs(dir / "ramfs", "ramfs");
  ORVTEST_REQUIRE_MOUNT(tmpfs);
  ORVTEST_REQUIRE_MOUNT(ramfs);
  WriteAll(dir / "a", "");
  // The second path does not exist yet, so VolumeRootOf has to resolve a root without the full
  // path being present.
  EXPECT_EQ(VolumeRootOf(dir / "a"), VolumeRootOf(dir / "not/made/yet"))
      << "same volume, like C: and c:";
  // A mount point's root is its own path with a trailing slash.
  EXPECT_EQ(VolumeRootOf(tmpfs / "x"), tmpfs.path() + "/");
  EXPECT_NE(VolumeRootOf(tmpfs / "x"), VolumeRootOf(dir / "a"));

  EXPECT_TRUE(BothVolumesKeepAcls(dir / "a", tmpfs / "x"));
  EXPECT_TRUE(BothVolumesKeepStreams(dir / "a", tmpfs / "x"));
  EXPECT_FALSE(BothVolumesKeepAcls(dir / "a", ramfs / "x"));
  EXPECT_FALSE(BothVolumesKeepStreams(ramfs / "x", dir / "a"));
}

class FolderChainTest : public ::testing::Test {
 protected:
  ScratchDir dir;
  std::string destination = dir / "dest";
  // Starts as "untouched" so a test can tell whether CreateFolderChain wrote a failing path into
  // it.
  std::string failing = "untouched";
  void SetUp() override { std::filesystem::create_directory(destination); }
};

TEST_F(FolderChainTest, CreatesEveryLevelWithTheGivenRights) {
  const auto owner_only = plat::security::SecurityAttributes::OwnerOnly();
  // The doubled slash in "deep//er" yields no empty level: the levels made are Name, Name/src,
  // Name/src/deep, Name/src/deep/er and Name/src/deep/er/most, and the loop checks that four of
  // them have mode 0700 from OwnerOnly.
  ASSERT_TRUE(CreateFolderChain(destination + "/", "Name/src/", "deep//er/most/", &owner_only, failing));
  EXPECT_EQ(failing, "untouched");
  for (const char* level : {"Name", "Name/src", "Name/src/deep", "Name/src/deep/er/most"}) {
    struct stat st {};
    ASSERT_EQ(stat((destination + "/" + level).c_str(), &st), 0) << level;
    EXPECT_EQ(st.st_mode & 0777, 0700u) << level;
  }
}

// Levels that already exist are neither secured again nor touched: the 0751 mode and the write
// time of a/b stay as they were.
TEST_F(FolderChainTest, AnExistingChainSucceedsWithoutChange) {
  std::filesystem::create_directories(destination + "/a/b/c");
  chmod((destination + "/a/b").c_str(), 0751);
  const plat::FILETIME before = FindData(destination + "/a/b").last_write_time;
  ASSERT_TRUE(CreateFolderChain(destination, "a", "b/c", nullptr, failing));
  struct stat st {};
  ASSERT_EQ(stat((destination + "/a/b").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0751u);
  EXPECT_EQ(FindData(destination + "/a/b").last_write_time, before);
}

TEST_F(FolderChainTest, FailuresNameTheLevelThatCouldNotBeMade) {
  WriteAll(destination + "/a/file", "");
  EXPECT_FALSE(CreateFolderChain(destination, "a", "file/below", nullptr, failing));
  // The file a/file blocks the chain, so the failing path names it and the error is
  // ERROR_ALREADY_EXISTS, not a path error.
  EXPECT_EQ(failing, destination + "/a/file") << "a file in the way is no folder";
  EXPECT_EQ(plat::GetLastError(), plat::ERROR_ALREADY_EXISTS);

  // An empty destination is refused with ERROR_INVALID_PARAMETER before any level is tried.
  EXPECT_FALSE(CreateFolderChain("", "a", "b", nullptr, failing));
  EXPECT_EQ(plat::GetLastError(), plat::ERROR_INVALID_PARAMETER);

  // The destination itself is never made: its first level fails.
  EXPECT_FALSE(CreateFolderChain(dir / "missing", "a", "b/c", nullptr, failing));
  EXPECT_EQ(failing, dir / "missing/a");
  EXPECT_EQ(plat::GetLastError(), plat::ERROR_PATH_NOT_FOUND);
  EXPECT_FALSE(std::filesystem::exists(dir / "missing"));

  ORVTEST_REQUIRE_OTHER_USER(nobody);
  const std::string target = destination;
  // The checks are folded into the lambda's result, which RunAs hands back, so the denied level
  // must be named and ERROR_ACCESS_DENIED must be the last error as the other user.
  EXPECT_TRUE(orvtest::RunAs(nobody, [&] {
    std::string failed;
    return !CreateFolderChain(target, "a", "new", nullptr, failed) &&
           plat::GetLastError() == plat::ERROR_ACCESS_DENIED && failed == target + "/a/new";
  }));
}

class CopyRightsTest : public ::testing::Test {
 protected:
  ScratchDir dir;
  std::string source = dir / "source";
  std::string destination = dir / "destination";
  // The two files get different contents so that a test can show that copying times or rights
  // leaves the destination's content alone.
  const plat::FILETIME write = plat::FileTimeFromUnix(1'300'000'000, 1200);
  const plat::FILETIME access = plat::FileTimeFromUnix(1'300'000'100, 0);
  void SetUp() override {
    WriteAll(source, "source");
    WriteAll(destination, "destination");
  }
};

TEST_F(CopyRightsTest, SecurityCarriesTheAclThenTimesThenAttributes) {
  if (!orvtest::HaveTool("setfacl")) GTEST_SKIP() << "setfacl is not installed";
  ASSERT_EQ(Shell("setfacl -m u:65534:r '" + source + "'"), "");
  ASSERT_TRUE(fs::SetFileTime(source, nullptr, &access, &write));
  ASSERT_TRUE(fs::SetFileAttributes(source, fs::FILE_ATTRIBUTE_READONLY));

  // One call carries the ACL, the times and the attributes together: the getfacl listings must
  // match, both times must arrive, and the attributes must be exactly read-only with the archive
  // attribute cleared.
  ASSERT_TRUE(CopyFileSecurity(source, destination));
  EXPECT_EQ(Shell("getfacl --omit-header -n '" + destination + "'"),
            Shell("getfacl --omit-header -n '" + source + "'"));
  const auto copied = FindData(destination);
  EXPECT_EQ(copied.last_write_time, write);
  EXPECT_EQ(copied.last_access_time, access);
  EXPECT_EQ(copied.attributes, fs::FILE_ATTRIBUTE_READONLY)
      << "read-only, and the archive attribute cleared like the source's";
}

TEST_F(CopyRightsTest, TimesOnlyAndTheErrorsOfMissingFiles) {
  ASSERT_TRUE(fs::SetFileTime(source, nullptr, &access, &write));
  ASSERT_TRUE(CopyFileTimes(source, destination));
  EXPECT_EQ(FindData(destination).last_write_time, write);
  EXPECT_EQ(ReadAll(destination), "destination");
  // Either side missing, for either function, fails with ERROR_FILE_NOT_FOUND.
  const struct {
    bool (*copy)(const std::string&, const std::string&);
    std::string from, to;
  } cases[] = {{CopyFileTimes, dir / "missing", destination},
               {CopyFileTimes, source, dir / "missing"},
               {CopyFileSecurity, dir / "missing", destination},
               {CopyFileSecurity, source, dir / "missing"}};
  for (const auto& c : cases) {
    EXPECT_FALSE(c.copy(c.from, c.to)) << c.from << " -> " << c.to;
    EXPECT_EQ(plat::GetLastError(), plat::ERROR_FILE_NOT_FOUND);
  }
}

// Folders are handled like files: the 0750 mode and the write time both reach the destination
// folder.
TEST_F(CopyRightsTest, FoldersGetTimesAndRightsToo) {
  std::filesystem::create_directory(dir / "from");
  std::filesystem::create_directory(dir / "to");
  chmod((dir / "from").c_str(), 0750);
  SetWriteTime(dir / "from", write);
  ASSERT_TRUE(CopyFileSecurity(dir / "from", dir / "to"));
  struct stat st {};
  ASSERT_EQ(stat((dir / "to").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0750u);
  EXPECT_EQ(FindData(dir / "to").last_write_time, write);
}

// A file of `size` bytes whose content depends on `seed`.
std::string Pattern(std::size_t size, unsigned seed) {
  std::string data(size, '\0');
  for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<char>((i * 131 + seed) >> 3);
  return data;
}

class FilesIdenticalTest : public ::testing::Test {
 protected:
  ScratchDir dir;
  std::string a = dir / "a";
  std::string b = dir / "b";
  const plat::FILETIME time = plat::FileTimeFromUnix(1'600'000'000, 300);

  // Both files get the same write time, since a write-time difference alone already makes
  // FilesIdentical return false.
  void Pair(const std::string& content_a, const std::string& content_b, const std::string& path_b) {
    WriteAll(a, content_a);
    WriteAll(path_b, content_b);
    SetWriteTime(a, time);
    SetWriteTime(path_b, time);
  }
};

TEST_F(FilesIdenticalTest, TimesSizesAndEveryByteDecide) {
  // 9 MiB; the flipped bytes sit at offset 0, at 65536 just past the first piece, at 65536 +
  // 4194304 = 4259840 just past the second, and at the last byte, 9437183.
  const std::string big = Pattern(9 << 20, 1);
  std::string last_differs = big;
  last_differs[big.size() - 1] ^= 1;
  // Pieces are read at 0, 64 KiB, then every 4 MiB, the large ones by two threads.
  std::string first_differs = big, past_first_piece = big, past_second_piece = big;
  first_differs[0] ^= 1;
  past_first_piece[64 << 10] ^= 1;
  past_second_piece[(64 << 10) + (4 << 20)] ^= 1;
  const struct {
    const char* what;
    std::string content_a, content_b;
    plat::FILETIME time_b_offset;
    bool identical;
  } cases[] = {
      {"two empty files", "", "", 0, true},
      {"equal content", big, big, 0, true},
      {"one byte differs in the last 4 MiB block", big, last_differs, 0, false},
      {"the first byte differs", big, first_differs, 0, false},
      {"the first byte after the first piece differs", big, past_first_piece, 0, false},
      {"the first byte after the second piece differs", big, past_second_piece, 0, false},
      {"a small file's last byte differs", "abc", "abd", 0, false},
      {"sizes differ", "abc", "abcd", 0, false},
      {"last-write times differ", "abc", "abc", 10'000'000, false},
  };
  for (const auto& c : cases) {
    Pair(c.content_a, c.content_b, b);
    SetWriteTime(b, time + c.time_b_offset);
    // Setting an unrelated error first shows that FilesIdentical resets the last error to
    // ERROR_SUCCESS on every compare, including one that finds a difference, so a false from
    // content can be told apart from a failure.
    plat::SetLastError(plat::ERROR_INVALID_DATA);
    EXPECT_EQ(FilesIdentical(a, b, false, false), c.identical) << c.what;
    EXPECT_EQ(plat::GetLastError(), plat::ERROR_SUCCESS) << c.what;
  }
}

TEST_F(FilesIdenticalTest, ACopyMadeByThisProgramMatchesItsSource) {
  WriteAll(a, Pattern(3 << 20, 7));
  WriteStream(a, ":meta:$DATA", "stream");
  ASSERT_TRUE(fs::CopyFile(a, b, false));
  // A copy made with fs::CopyFile, named stream included, compares as identical when streams are
  // checked.
  EXPECT_TRUE(FilesIdentical(a, b, true, false));
  // The copy pipeline's way: new content, then the source's times.
  WriteAll(dir / "c", ReadAll(a));
  WriteStream(dir / "c", ":meta:$DATA", "stream");
  ASSERT_TRUE(CopyFileTimes(a, dir / "c"));
  // Birth time is not compared: only the content, the named stream and the copied times must
  // match.
  EXPECT_TRUE(FilesIdentical(a, dir / "c", true, false)) << "although the birth times differ";
}

TEST_F(FilesIdenticalTest, StreamsOfAMustBeInBButNotTheOtherWayRound) {
  Pair("same", "same", b);
  WriteStream(b, ":extra:$DATA", "only in b");
  // Streams are checked from a's side only: a stream that only b has does not make the files
  // differ.
  EXPECT_TRUE(FilesIdentical(a, b, true, false)) << "a stream only b has is not looked at";
  WriteStream(a, ":mine:$DATA", "only in a");
  // Each stream write is followed by resetting the write time, so that only the streams decide the
  // result.
  SetWriteTime(a, time);
  EXPECT_FALSE(FilesIdentical(a, b, true, false));
  EXPECT_TRUE(FilesIdentical(a, b, false, false)) << "without streams only the main data counts";
  WriteStream(b, ":mine:$DATA", "differs!!");
  SetWriteTime(b, time);
  EXPECT_FALSE(FilesIdentical(a, b, true, false));
  WriteStream(b, ":mine:$DATA", "only in a");
  SetWriteTime(b, time);
  EXPECT_TRUE(FilesIdentical(a, b, true, false));
}

TEST_F(FilesIdenticalTest, FilesOnTwoVolumesAreComparedByCrc) {
  orvtest::ScratchMount other(dir / "other", "tmpfs", "size=16m");
  ORVTEST_REQUIRE_MOUNT(other);
  const std::string content = Pattern(5 << 20, 3);
  Pair(content, content, other / "b");
  EXPECT_TRUE(FilesIdentical(a, other / "b", false, false));
  std::string changed = content;
  changed[changed.size() / 2] ^= 0x40;
  Pair(content, changed, other / "b");
  EXPECT_FALSE(FilesIdentical(a, other / "b", false, false));
}

TEST_F(FilesIdenticalTest, AFileThatCannotBeOpenedIsNotIdenticalAndKeepsTheError) {
  WriteAll(a, "x");
  // The open failure's error is kept, whichever side is missing.
  EXPECT_FALSE(FilesIdentical(a, dir / "missing", false, false));
  EXPECT_EQ(plat::GetLastError(), plat::ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(FilesIdentical(dir / "missing", a, false, false));
  EXPECT_EQ(plat::GetLastError(), plat::ERROR_FILE_NOT_FOUND);
}

// With rights, equal content is not enough: each part of the rights
// makes the files differ on its own, and without rights none does.
TEST_F(FilesIdenticalTest, WithRightsModeOwnerGroupAndAclDecideToo) {
  // Owner and group changes need root, and the ACL change needs setfacl; cases that cannot be set
  // up are skipped.
  const bool can_give_away = geteuid() == 0;
  const bool have_setfacl = orvtest::HaveTool("setfacl");
  const struct {
    const char* what;
    const char* change_b;  // a shell command run on b
    bool runs;
    bool identical_with_rights;
  } cases[] = {
      {"equal rights", "true", true, true},
      {"another mode", "chmod 0604", true, false},
      {"a set-id bit", "chmod g+s", true, false},
      {"another owner", "chown 65534", can_give_away, false},
      {"another group", "chgrp 65534", can_give_away, false},
      {"a named user in the ACL", "setfacl -m u:65534:r", have_setfacl, false},
  };
  for (const auto& c : cases) {
    if (!c.runs) continue;
    Pair("same", "same", b);
    // Both files start at 0640, so only the command in each case makes the rights differ; the
    // command "true" changes nothing.
    ASSERT_EQ(chmod(a.c_str(), 0640), 0);
    ASSERT_EQ(chmod(b.c_str(), 0640), 0);
    ASSERT_EQ(Shell(std::string(c.change_b) + " '" + b + "'"), "") << c.what;
    // The fourth argument compares rights; the fifth line of the loop shows that without it every
    // case compares as identical.
    EXPECT_EQ(FilesIdentical(a, b, false, true), c.identical_with_rights) << c.what;
    EXPECT_EQ(plat::GetLastError(), plat::ERROR_SUCCESS) << c.what;
    EXPECT_TRUE(FilesIdentical(a, b, false, false)) << c.what;
    // Removing b lets the next Pair create it fresh, with the default owner and no ACL entries.
    std::filesystem::remove(b);
  }
}

// What is no regular file is never read: a FIFO would block the read (or
// the open), a folder has no content.
TEST_F(FilesIdenticalTest, AnythingButARegularFileIsRefusedUnread) {
  WriteAll(a, "");
  ASSERT_EQ(mkfifo(b.c_str(), 0600), 0);
  std::filesystem::create_directory(dir / "folder");
  const struct {
    std::string path;
    plat::DWORD code;
  } others[] = {{b, plat::ERROR_CANT_ACCESS_FILE}, {dir / "folder", plat::ERROR_ACCESS_DENIED}};
  for (const auto& other : others) {
    EXPECT_FALSE(FilesIdentical(a, other.path, false, false)) << other.path;
    EXPECT_EQ(plat::GetLastError(), other.code) << other.path;
    EXPECT_FALSE(FilesIdentical(other.path, other.path, false, false)) << other.path;
    EXPECT_EQ(plat::GetLastError(), other.code) << other.path;
  }
}

TEST(CompareOpenFiles, ComparesFromThePointersAndRefusesInvalidHandles) {
  ScratchDir dir;
  WriteAll(dir / "a", "XXhello");
  WriteAll(dir / "b", "hello");
  fs::ScopedHandle a(fs::CreateFile(dir / "a", fs::Access::Read, fs::Share::Read, nullptr,
                                    fs::Disposition::OpenExisting));
  fs::ScopedHandle b(fs::CreateFile(dir / "b", fs::Access::Read, fs::Share::Read, nullptr,
                                    fs::Disposition::OpenExisting));
  // a is moved past "XX", so its remaining "hello" equals b: the comparison reads from each
  // handle's current position.
  ASSERT_TRUE(fs::SetFilePointerEx(a.Get(), 2, nullptr, fs::FILE_BEGIN));
  EXPECT_TRUE(CompareOpenFiles(a.Get(), b.Get()));
  EXPECT_FALSE(CompareOpenFiles(a.Get(), fs::INVALID_HANDLE_VALUE));
  EXPECT_EQ(plat::GetLastError(), plat::ERROR_INVALID_PARAMETER);
  fs::ScopedHandle write_only(fs::CreateFile(dir / "c", fs::Access::Write, fs::Share::None,
                                             nullptr, fs::Disposition::CreateNew));
  EXPECT_FALSE(CompareOpenFiles(write_only.Get(), b.Get()));
  // A handle that cannot be read fails the comparison, and the read's error is left as the last
  // error.
  EXPECT_EQ(plat::GetLastError(), plat::ERROR_INVALID_HANDLE) << "the failed read's error";
}

TEST(FileCrcWorker, CrcOfTheWholeFileOrTheReadError) {
  ScratchDir dir;
  // 5242897 bytes, 17 past a whole number of MiB, so the tail after the last full block is read
  // too.
  const std::string content = Pattern((5 << 20) + 17, 9);
  WriteAll(dir / "file", content);
  fs::ScopedHandle file(fs::CreateFile(dir / "file", fs::Access::Read, fs::Share::Read, nullptr,
                                       fs::Disposition::OpenExisting));
  // The initial 0xFFFF is replaced: the result must equal a CRC of the whole file computed from 0.
  FileCrcRecord record{file.Get(), 0xFFFF};
  EXPECT_EQ(FileCrcWorker(record), 0u);
  EXPECT_EQ(record.crc, kiln::Crc32Update(content.data(), content.size(), 0));
  fs::ScopedHandle write_only(fs::CreateFile(dir / "w", fs::Access::Write, fs::Share::None,
                                             nullptr, fs::Disposition::CreateNew));
  FileCrcRecord failing{write_only.Get(), 0};
  // On a write-only handle the worker returns the read's error code instead of 0.
  EXPECT_EQ(FileCrcWorker(failing), plat::ERROR_INVALID_HANDLE);
}

TEST(ListAlternateStreams, AppendsTheNamedStreamsOnly) {
  ScratchDir dir;
  WriteAll(dir / "file", "main");
  WriteStream(dir / "file", ":one:$DATA", "1");
  ASSERT_TRUE(fs::SetFileAttributes(dir / "file", fs::FILE_ATTRIBUTE_NORMAL));
  std::vector<std::string> names = {"kept"};
  // Names are appended after what the vector already holds, and only named streams are listed,
  // never the main data.
  ASSERT_TRUE(ListAlternateStreams(dir / "file", names));
  EXPECT_EQ(names, (std::vector<std::string>{"kept", ":one:$DATA"}));
  EXPECT_FALSE(ListAlternateStreams(dir / "missing", names));
  EXPECT_EQ(plat::GetLastError(), plat::ERROR_FILE_NOT_FOUND);
}

TEST(SetPrivilege, KnownPrivilegesNeedNothingOthersFail) {
  // Known privileges return 0 whether enabled or disabled, while an unknown name returns the code
  // 1627.
  EXPECT_EQ(SetPrivilege("SeBackupPrivilege", true), 0u);
  EXPECT_EQ(SetPrivilege("SeRestorePrivilege", false), 0u);
  EXPECT_EQ(SetPrivilege("SeNoSuchPrivilege", true), 1627u);
}

}  // namespace
}  // namespace folderjob
