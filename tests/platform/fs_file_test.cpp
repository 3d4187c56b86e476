/*
 * Checks the CreateFile-style handle layer: how dispositions create, open and truncate, which
 * Windows codes failed opens leave, and how share modes make opens of one file exclude each other.
 * It also checks the descriptor flags an open sets, then reads, writes, seeks, size changes and
 * copies of whole contents through handles. Handles sit in ScopedHandle, which closes them at the
 * end of the scope or on Reset; tests rely on that before reading a file back or starting the next
 * case. Before each test the fixture writes the 11 bytes "old content" to "existing". Disk-full
 * cases run on a 256k tmpfs, and one test runs code as the user nobody.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/fs/file.h"
#include "support/run_as.h"
#include "support/scratch_dir.h"
#include "support/scratch_mount.h"
#include "support/special_files.h"

namespace plat::fs {
namespace {

using orvtest::MakeSocketFile;
using orvtest::ReadAll;
using orvtest::ScratchDir;
using orvtest::WriteAll;

// Shorthand for CreateFile with no security attributes, opening an existing file by default. It
// returns the raw handle, which callers wrap in ScopedHandle or compare with INVALID_HANDLE_VALUE.
FileHandle Open(const std::string& path, Access access, Share share,
                Disposition disposition = Disposition::OpenExisting) {
  return CreateFile(path, access, share, nullptr, disposition);
}

class FileTest : public ::testing::Test {
 protected:
  ScratchDir dir;
  std::string existing = dir / "existing";
  void SetUp() override { WriteAll(existing, "old content"); }
};

TEST_F(FileTest, DispositionsCreateOpenAndTruncateAsAsked) {
  const struct {
    const char* name;
    bool exists;
    Disposition disposition;
    // Each row says whether the file exists first, which disposition is used, the code expected
    // and the content left afterwards.
    DWORD error;               // 0: the open succeeds
    const char* content_after; // nullptr: the file does not exist afterwards
  } cases[] = {
      {"CreateNew on a new name", false, Disposition::CreateNew, 0, ""},
      {"CreateNew on an existing file", true, Disposition::CreateNew, ERROR_FILE_EXISTS, "old content"},
      {"CreateAlways empties", true, Disposition::CreateAlways, 0, ""},
      {"OpenExisting keeps", true, Disposition::OpenExisting, 0, "old content"},
      {"OpenExisting on a missing file", false, Disposition::OpenExisting, ERROR_FILE_NOT_FOUND, nullptr},
      {"OpenAlways creates", false, Disposition::OpenAlways, 0, ""},
      {"OpenAlways keeps", true, Disposition::OpenAlways, 0, "old content"},
      {"TruncateExisting empties", true, Disposition::TruncateExisting, 0, ""},
      {"TruncateExisting on a missing file", false, Disposition::TruncateExisting, ERROR_FILE_NOT_FOUND, nullptr},
  };
  for (const auto& c : cases) {
    // Rows with an existing file rewrite "old content" first, since an earlier row may have
    // emptied it. Rows with a new name use "new", which is removed at the end of each pass.
    const std::string path = c.exists ? existing : dir / "new";
    if (c.exists) WriteAll(path, "old content");
    // An unrelated code is set beforehand, so a successful open must itself set the code to 0 for
    // the check to pass.
    SetLastError(ERROR_INVALID_DATA);
    ScopedHandle handle(Open(path, Access::ReadWrite, Share::None, c.disposition));
    EXPECT_EQ(handle.Valid(), c.error == 0) << c.name;
    EXPECT_EQ(GetLastError(), c.error) << c.name;
    // Closes the handle, opened with Share::None, before the file is read back or checked for
    // existence.
    handle.Reset();
    if (c.content_after) {
      EXPECT_EQ(ReadAll(path), c.content_after) << c.name;
    } else {
      EXPECT_FALSE(std::filesystem::exists(path)) << c.name;
    }
    std::filesystem::remove(dir / "new");
  }
}

// A failed open must return INVALID_HANDLE_VALUE with a code callers can branch on. The rows
// separate a missing parent folder from a missing file, cover writing to a folder and opening
// special files, and use dispositions that would change a file opened only for reading.
TEST_F(FileTest, OpenErrorsCarryTheCodesCallersTestFor) {
  WriteAll(dir / "folder/inside", "");
  // A plain read open of a FIFO blocks until a writer appears, so the expected
  // ERROR_CANT_ACCESS_FILE shows that this open returns at once.
  mkfifo((dir / "fifo").c_str(), 0600);
  ASSERT_TRUE(MakeSocketFile(dir / "socket"));
  const struct {
    std::string path;
    Access access;
    Disposition disposition;
    DWORD error;
  } cases[] = {
      {dir / "missing/file", Access::Write, Disposition::CreateAlways, ERROR_PATH_NOT_FOUND},
      {dir / "missing/file", Access::Read, Disposition::OpenExisting, ERROR_FILE_NOT_FOUND},
      {dir / "folder", Access::Write, Disposition::OpenExisting, ERROR_ACCESS_DENIED},
      // Special files are no files to read: a code of their own, not "denied".
      {dir / "fifo", Access::Read, Disposition::OpenExisting, ERROR_CANT_ACCESS_FILE},
      {dir / "socket", Access::Read, Disposition::OpenExisting, ERROR_CANT_ACCESS_FILE},
      {"/dev/null", Access::Read, Disposition::OpenExisting, ERROR_CANT_ACCESS_FILE},
      {existing, Access::Read, Disposition::TruncateExisting, ERROR_INVALID_PARAMETER},
      {dir / "new", Access::Read, Disposition::CreateAlways, ERROR_INVALID_PARAMETER},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Open(c.path, c.access, Share::ReadWrite, c.disposition), INVALID_HANDLE_VALUE) << c.path;
    EXPECT_EQ(GetLastError(), c.error) << c.path;
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "new"));
  ScopedHandle folder(Open(dir / "folder", Access::Read, Share::ReadWrite));
  EXPECT_TRUE(folder.Valid()) << "folders open for reading, as with backup semantics";
}

// The open clears the non-blocking flag it used against FIFOs and keeps
// the others: a read of one's own file still leaves its access time alone.
TEST_F(FileTest, AnOpenFileBlocksAsUsualAndReadsWithoutTouchingTheAccessTime) {
  ScopedHandle read(Open(existing, Access::Read, Share::ReadWrite));
  ScopedHandle write(Open(existing, Access::Write, Share::ReadWrite));
  ASSERT_TRUE(read.Valid() && write.Valid());
  EXPECT_EQ(fcntl(read.Get(), F_GETFL) & (O_NONBLOCK | O_NOATIME | O_ACCMODE),
            O_NOATIME | O_RDONLY);
  EXPECT_EQ(fcntl(write.Get(), F_GETFL) & (O_NONBLOCK | O_ACCMODE), O_WRONLY);
  // Close-on-exec is also set, so the descriptor is not passed on to programs this process
  // executes.
  EXPECT_EQ(fcntl(read.Get(), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
}

// Each row opens "existing" twice while the first handle stays open, and a refused second open
// must set ERROR_SHARING_VIOLATION. The second open fails in two cases: the first share leaves out
// the second's access, or the first handle writes and the second share leaves out writing. The
// last row opens because the first handle only reads and shares writing.
TEST_F(FileTest, SharingModesExcludeEachOtherLikeWindows) {
  const struct {
    Access first_access;
    Share first_share;
    Access second_access;
    Share second_share;
    bool second_opens;
  } cases[] = {
      {Access::Read, Share::Read, Access::Read, Share::Read, true},
      {Access::Read, Share::Read, Access::Write, Share::Read, false},
      {Access::Write, Share::Read, Access::Read, Share::Read, false},
      {Access::Write, Share::Read, Access::Read, Share::ReadWrite, true},
      {Access::Read, Share::None, Access::Read, Share::Read, false},
      {Access::Read, Share::ReadWrite, Access::Write, Share::None, true},
  };
  for (const auto& c : cases) {
    // Both handles close at the end of each pass, so one row does not affect the next.
    ScopedHandle first(Open(existing, c.first_access, c.first_share));
    ASSERT_TRUE(first.Valid());
    ScopedHandle second(Open(existing, c.second_access, c.second_share));
    EXPECT_EQ(second.Valid(), c.second_opens);
    if (!c.second_opens) {
      EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    }
  }
}

// Running as nobody makes the files belong to someone else. The 0644 file must still open for
// reading although O_NOATIME is refused, and the 0600 file must fail with ERROR_ACCESS_DENIED.
TEST_F(FileTest, OthersFilesOpenForReadingWhenReadableAndAreDeniedOtherwise) {
  ORVTEST_REQUIRE_OTHER_USER(nobody);
  WriteAll(dir / "private", "secret");
  chmod((dir / "private").c_str(), 0600);
  chmod(existing.c_str(), 0644);
  const std::string readable = existing, denied = dir / "private";
  EXPECT_TRUE(orvtest::RunAs(nobody, [&] {
    ScopedHandle file(Open(readable, Access::Read, Share::Read));  // O_NOATIME is refused here
    return file.Valid() && Open(denied, Access::Read, Share::Read) == INVALID_HANDLE_VALUE &&
           GetLastError() == ERROR_ACCESS_DENIED;
  }));
}

// A CreateAlways that the sharing check refuses must not have emptied the file, so any truncation
// can only come after the check passes.
TEST_F(FileTest, AFileLockedByAnotherOpenIsNotTruncated) {
  ScopedHandle holder(Open(existing, Access::Read, Share::None));
  EXPECT_EQ(Open(existing, Access::Write, Share::Read, Disposition::CreateAlways), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  EXPECT_EQ(ReadAll(existing), "old content");
}

// CreateAlways must remove both a user stream attribute and the user.orvandel.archive mark.
// flistxattr with a null buffer returns the length of the name list, so 0 means no attribute is
// left.
TEST_F(FileTest, CreateAlwaysDropsTheNamedStreamsAndMarksOfTheOldContent) {
  ASSERT_EQ(setxattr(existing.c_str(), "user.stream", "s", 1, 0), 0);
  ASSERT_EQ(setxattr(existing.c_str(), "user.orvandel.archive", "m", 1, 0), 0);
  ScopedHandle file(Open(existing, Access::Write, Share::None, Disposition::CreateAlways));
  ASSERT_TRUE(file.Valid());
  EXPECT_EQ(flistxattr(file.Get(), nullptr, 0), 0);
}

// Writes 300000 bytes in one call, all of which must be reported, then "AB" at offset 10. Reading
// from the start into a buffer 100 bytes larger gives just the file size, and bytes 8 to 11 read
// "xxAB".
TEST_F(FileTest, ReadsAndWritesMoveEverythingAndReportTheEnd) {
  ScopedHandle file(Open(dir / "data", Access::ReadWrite, Share::None, Disposition::CreateNew));
  const std::string data(300000, 'x');
  std::size_t moved = 0;
  ASSERT_TRUE(WriteFile(file.Get(), data.data(), data.size(), &moved));
  EXPECT_EQ(moved, data.size());
  ASSERT_TRUE(WriteFileAt(file.Get(), "AB", 2, 10, &moved));
  std::uint64_t position = 0;
  ASSERT_TRUE(SetFilePointerEx(file.Get(), 0, &position, FILE_BEGIN));
  std::string back(data.size() + 100, '\0');
  ASSERT_TRUE(ReadFile(file.Get(), back.data(), back.size(), &moved));
  EXPECT_EQ(moved, data.size());
  EXPECT_EQ(back.substr(8, 4), "xxAB");
  ASSERT_TRUE(ReadFile(file.Get(), back.data(), back.size(), &moved));
  EXPECT_EQ(moved, 0u) << "at the end a read gives 0 bytes and succeeds";
  char two[2];
  // ReadFileAt reads at the given offset even though the pointer now sits at the end.
  ASSERT_TRUE(ReadFileAt(file.Get(), two, 2, 10, &moved));
  EXPECT_EQ(std::string(two, 2), "AB");
}

// Seeking 3 back from the end of the 11-byte "old content" gives 8. SetEndOfFile cuts the file
// there, so FileSize then gives 8.
TEST_F(FileTest, PointerSizeAndEndOfFile) {
  ScopedHandle file(Open(existing, Access::ReadWrite, Share::None));
  std::uint64_t position = 0, size = 0;
  ASSERT_TRUE(SetFilePointerEx(file.Get(), -3, &position, FILE_END));
  EXPECT_EQ(position, 8u);
  ASSERT_TRUE(SetEndOfFile(file.Get()));
  EXPECT_EQ(FileSize(file.Get()).value(), 8u);
  // FileSize reports failure through the error held in its result.
  EXPECT_EQ(FileSize(INVALID_HANDLE_VALUE).error().code(), ERROR_INVALID_HANDLE);
  // From position 8, a move of -100 would go below 0 and fails with ERROR_INVALID_PARAMETER. A
  // move method of 3, outside FILE_BEGIN, FILE_CURRENT and FILE_END, fails the same way.
  EXPECT_FALSE(SetFilePointerEx(file.Get(), -100, &position, FILE_CURRENT));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(SetFilePointerEx(file.Get(), 0, &position, 3));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_TRUE(FlushFileBuffers(file.Get()));
  EXPECT_FALSE(ReadFile(INVALID_HANDLE_VALUE, &size, 1, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

// Starts the source pointer at 100. CopyFileContents must copy from the current position to the
// end and report 5 MiB minus 100 bytes.
TEST_F(FileTest, CopyFileContentsCopiesFromThePointers) {
  std::string data(5 << 20, '\0');
  // i * 7 + i / 4096 shifts the pattern in each 4096-byte block, so a block copied to the wrong
  // place would not compare equal.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + i / 4096);
  WriteAll(dir / "source", data);
  ScopedHandle from(Open(dir / "source", Access::Read, Share::Read));
  ScopedHandle to(Open(dir / "target", Access::Write, Share::None, Disposition::CreateNew));
  ASSERT_TRUE(SetFilePointerEx(from.Get(), 100, nullptr, FILE_BEGIN));
  std::uint64_t copied = 0;
  ASSERT_TRUE(CopyFileContents(from.Get(), to.Get(), &copied));
  EXPECT_EQ(copied, data.size() - 100);
  to.Reset();
  // Compared with EXPECT_TRUE, so a mismatch does not print both multi-megabyte strings.
  EXPECT_TRUE(ReadAll(dir / "target") == data.substr(100));
}

// Files under /proc report a size of 0 through stat, yet reading them gives data. The copy must
// still produce bytes, so it cannot stop at the reported size.
TEST_F(FileTest, ProcFilesWithoutSizeAreCopiedByReading) {
  ScopedHandle from(Open("/proc/self/status", Access::Read, Share::ReadWrite));
  ScopedHandle to(Open(dir / "status", Access::Write, Share::None, Disposition::CreateNew));
  std::uint64_t copied = 0;
  ASSERT_TRUE(CopyFileContents(from.Get(), to.Get(), &copied));
  EXPECT_GT(copied, 0u);
}

// A 1 MiB write to a 256k tmpfs must fail with ERROR_DISK_FULL and report through written fewer
// bytes than were asked for.
TEST(FileDiskFull, AWriteThatDoesNotFitFailsWith112) {
  ScratchDir dir;
  orvtest::ScratchMount small(dir / "small", "tmpfs", "size=256k");
  ORVTEST_REQUIRE_MOUNT(small);
  ScopedHandle file(Open(small / "big", Access::Write, Share::None, Disposition::CreateNew));
  const std::string data(1 << 20, 'z');
  std::size_t written = 0;
  EXPECT_FALSE(WriteFile(file.Get(), data.data(), data.size(), &written));
  EXPECT_EQ(GetLastError(), ERROR_DISK_FULL);
  EXPECT_LT(written, data.size());
}

// CopyFileContents, called here with a null count pointer, must pass the disk-full code on.
TEST(FileDiskFull, CopyContentsToAFullDiskFails) {
  ScratchDir dir;
  orvtest::ScratchMount small(dir / "small", "tmpfs", "size=256k");
  ORVTEST_REQUIRE_MOUNT(small);
  WriteAll(dir / "source", std::string(1 << 20, 'q'));
  ScopedHandle from(Open(dir / "source", Access::Read, Share::Read));
  ScopedHandle to(Open(small / "copy", Access::Write, Share::None, Disposition::CreateNew));
  EXPECT_FALSE(CopyFileContents(from.Get(), to.Get(), nullptr));
  EXPECT_EQ(GetLastError(), ERROR_DISK_FULL);
}

// OwnerOnly attributes must give a new file mode 0600, read and write for the owner alone.
TEST(FileCreate, NewFilesTakeTheModeOfTheSecurityAttributes) {
  ScratchDir dir;
  const auto owner_only = security::SecurityAttributes::OwnerOnly();
  ScopedHandle file(CreateFile(dir / "private", Access::Write, Share::None, &owner_only,
                               Disposition::CreateNew));
  ASSERT_TRUE(file.Valid());
  struct stat st {};
  ASSERT_EQ(stat((dir / "private").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

}  // namespace
}  // namespace plat::fs
