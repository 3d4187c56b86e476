/*
 * Tests how Windows-style attributes, times and identity are built from POSIX files in a scratch
 * folder. Attributes come from file type, a leading dot and permission bits; clearing the archive
 * bit records a mark of size and last-write time, and the bit returns once either differs from the
 * mark. Setting READONLY removes all write bits, and setting ARCHIVE alone gives the owner write
 * access back. Times convert in 100 ns units, creation time cannot be set, and handle queries
 * identify a file across hard links.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/fs/file_info.h"
#include "support/run_as.h"
#include "support/scratch_dir.h"

namespace plat::fs {
namespace {

using orvtest::ScratchDir;
using orvtest::WriteAll;

// An ordinary file with nothing cleared reads as archive only.
constexpr DWORD kPlainFile = FILE_ATTRIBUTE_ARCHIVE;

// Each test gets a fresh scratch folder, so names like "file" never collide between tests.
class FileInfoTest : public ::testing::Test {
 protected:
  ScratchDir dir;
};

TEST_F(FileInfoTest, AttributeMaskIsMadeFromTypeNameAndPermissions) {
  WriteAll(dir / "plain", "x");
  WriteAll(dir / ".hidden", "x");
  WriteAll(dir / "readonly", "x");
  // Mode 0444 leaves no write bit, which reads as READONLY.
  chmod((dir / "readonly").c_str(), 0444);
  WriteAll(dir / "folder/x", "");
  // A FIFO is neither file nor folder and reads as SYSTEM.
  mkfifo((dir / "fifo").c_str(), 0644);
  symlink("plain", (dir / "link").c_str());
  symlink("folder", (dir / "folder-link").c_str());
  // Links read as REPARSE_POINT plus the kind of their target; a dangling one has no target and
  // shows REPARSE_POINT alone, without the archive bit.
  symlink("nowhere", (dir / "dangling").c_str());
  const struct {
    const char* name;
    DWORD attributes;
  } cases[] = {
      {"plain", kPlainFile},
      {".hidden", kPlainFile | FILE_ATTRIBUTE_HIDDEN},
      {"readonly", kPlainFile | FILE_ATTRIBUTE_READONLY},
      {"folder", FILE_ATTRIBUTE_DIRECTORY},
      {"fifo", FILE_ATTRIBUTE_SYSTEM},
      {"link", kPlainFile | FILE_ATTRIBUTE_REPARSE_POINT},
      {"folder-link", FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT},
      {"dangling", FILE_ATTRIBUTE_REPARSE_POINT},
  };
  for (const auto& c : cases) EXPECT_EQ(GetFileAttributes(dir / c.name), c.attributes) << c.name;
  EXPECT_EQ(GetFileAttributes(dir / "missing"), INVALID_FILE_ATTRIBUTES);
  // A missing path gives INVALID_FILE_ATTRIBUTES and leaves ERROR_FILE_NOT_FOUND as the last
  // error.
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(FileInfoTest, ClearedArchiveAttributeReadsNormalAndReturnsWhenTheFileChanges) {
  const std::string file = dir / "file";
  WriteAll(file, "first");
  ASSERT_TRUE(SetFileAttributes(file, GetFileAttributes(file) & ~FILE_ATTRIBUTE_ARCHIVE));
  EXPECT_EQ(GetFileAttributes(file), FILE_ATTRIBUTE_NORMAL)
      << "no bit left: NORMAL, so that an all-attributes filter still matches";

  FileEntry before;
  ASSERT_TRUE(GetFileEntry(file, before));
  // "other" has the same five bytes as "first", so only the last-write time differs; restoring the
  // old time makes the file match the mark again.
  WriteAll(file, "other");  // same size, new last-write time
  const FILETIME old_time = before.last_write_time;
  ASSERT_TRUE(SetFileTime(file, nullptr, nullptr, &old_time));
  EXPECT_EQ(GetFileAttributes(file), FILE_ATTRIBUTE_NORMAL)
      << "the mark records size and last-write time only";
  // Longer content changes the size, so the mark no longer matches and ARCHIVE returns.
  WriteAll(file, "longer content");
  EXPECT_EQ(GetFileAttributes(file), kPlainFile);

  // NORMAL clears the archive bit and records a new mark; setting ARCHIVE right after must drop
  // that mark though the file itself is unchanged.
  ASSERT_TRUE(SetFileAttributes(file, FILE_ATTRIBUTE_NORMAL));
  ASSERT_TRUE(SetFileAttributes(file, FILE_ATTRIBUTE_ARCHIVE));
  EXPECT_EQ(GetFileAttributes(file), kPlainFile) << "setting archive removes the mark";
}

// Marked as it was read: a file written after its data was read keeps its
// archive attribute; an unchanged (read-only) one loses it.
TEST_F(FileInfoTest, ClearArchiveAttributeAsReadMarksOnlyTheVersionRead) {
  const std::string file = dir / "file";
  // Both passes use one file: first unchanged since it was read, then with a later write time.
  for (const bool changed : {false, true}) {
    SCOPED_TRACE(changed);
    WriteAll(file, "as read");
    // READONLY leaves no write bit, so clearing the archive bit has to work on a file that cannot
    // be written.
    ASSERT_TRUE(SetFileAttributes(file, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE));
    FileEntry read;
    ASSERT_TRUE(GetFileEntry(file, read));
    if (changed) {
      // 10,000,000 units of 100 ns put the write time one second after the time read.
      const FILETIME later = read.last_write_time + 10'000'000;
      ASSERT_TRUE(SetFileTime(file, nullptr, nullptr, &later));
    }
    // The size and time passed are those from the read, not the file's current ones; when they
    // differ the archive bit stays.
    ASSERT_TRUE(ClearArchiveAttributeAsRead(file, read.size, read.last_write_time));
    EXPECT_EQ(GetFileAttributes(file), FILE_ATTRIBUTE_READONLY | (changed ? FILE_ATTRIBUTE_ARCHIVE : 0));
    // Setting ARCHIVE alone restores owner write permission, so the next pass's WriteAll can
    // overwrite the file.
    ASSERT_TRUE(SetFileAttributes(file, FILE_ATTRIBUTE_ARCHIVE));
  }
}

TEST_F(FileInfoTest, ClearArchiveAttributeKeepsTheOtherAttributes) {
  const std::string file = dir / "file";
  WriteAll(file, "x");
  ASSERT_TRUE(SetFileAttributes(file, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE));
  ASSERT_TRUE(ClearArchiveAttribute(file));
  EXPECT_EQ(GetFileAttributes(file), FILE_ATTRIBUTE_READONLY);
  // On a missing path ClearArchiveAttribute fails with ERROR_FILE_NOT_FOUND as the last error.
  EXPECT_FALSE(ClearArchiveAttribute(dir / "missing"));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(FileInfoTest, ReadonlyIsAppliedToFilesOnlyAndTheOwnersReadonlyFileCanLoseItsArchiveBit) {
  const std::string file = dir / "file";
  WriteAll(file, "x");
  WriteAll(dir / "folder/x", "");
  ASSERT_TRUE(SetFileAttributes(file, FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(GetFileAttributes(file), FILE_ATTRIBUTE_READONLY);
  struct stat st {};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  // READONLY takes away every write bit (0222), not only the owner's.
  EXPECT_EQ(st.st_mode & 0222, 0u);
  ASSERT_TRUE(SetFileAttributes(file, FILE_ATTRIBUTE_ARCHIVE));
  EXPECT_EQ(GetFileAttributes(file), kPlainFile);
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  // Dropping READONLY gives back at least the owner's write bit.
  EXPECT_NE(st.st_mode & S_IWUSR, 0u);

  ASSERT_TRUE(SetFileAttributes(dir / "folder", FILE_ATTRIBUTE_READONLY));
  // READONLY is not applied to folders, which still read as DIRECTORY only.
  EXPECT_EQ(GetFileAttributes(dir / "folder"), FILE_ATTRIBUTE_DIRECTORY);
}

TEST_F(FileInfoTest, TheOwnerOfAReadonlyFileMayClearItsArchiveAttribute) {
  // Runs only when another user is available; the file is then given to that user with mode 0444.
  ORVTEST_REQUIRE_OTHER_USER(nobody);
  const std::string file = dir / "owned";
  WriteAll(file, "x");
  ASSERT_EQ(chown(file.c_str(), nobody.uid, nobody.gid), 0);
  ASSERT_EQ(chmod(file.c_str(), 0444), 0);
  // The lambda runs as that user, owner of a file it cannot write, and must still be able to set
  // READONLY alone, which clears the archive bit.
  EXPECT_TRUE(orvtest::RunAs(nobody, [&] {
    return SetFileAttributes(file, FILE_ATTRIBUTE_READONLY) &&
           GetFileAttributes(file) == FILE_ATTRIBUTE_READONLY;
  }));
  struct stat st {};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  // Any write permission lent for the change is gone again: the mode is exactly 0444.
  EXPECT_EQ(st.st_mode & 07777, 0444u) << "the lent write permission is taken back";
}

TEST_F(FileInfoTest, TimesRoundTripInHundredNanosecondUnitsAndCreationFallsBack) {
  const std::string file = dir / "file";
  WriteAll(file, "12345");
  // Seconds and nanoseconds are given; 123,456,700 and 999,999,900 ns are whole multiples of 100
  // ns, so they round-trip exactly.
  const FILETIME access = FileTimeFromUnix(1'000'000'000, 123'456'700);
  const FILETIME write = FileTimeFromUnix(1'200'000'000, 999'999'900);
  const FILETIME creation = FileTimeFromUnix(5, 0);
  ASSERT_TRUE(SetFileTime(file, &creation, &access, &write));

  FileEntry data;
  ASSERT_TRUE(GetFileEntry(file, data));
  EXPECT_EQ(data.last_access_time, access);
  EXPECT_EQ(data.last_write_time, write);
  // Creation time cannot be set, so the value 5 s after the Unix epoch does not come back.
  EXPECT_NE(data.creation_time, creation) << "creation times cannot be set";
  EXPECT_EQ(data.size, 5u);
  EXPECT_EQ(data.name, "file");

  ScopedHandle handle(CreateFile(file, Access::ReadWrite, Share::ReadWrite, nullptr,
                                 Disposition::OpenExisting));
  const FILETIME later = write + 10'000'000;
  // The handle form takes the same null-means-unchanged arguments as the path form.
  ASSERT_TRUE(SetFileTime(handle.Get(), nullptr, nullptr, &later));
  FILETIME got_creation = 0, got_access = 0, got_write = 0;
  ASSERT_TRUE(GetFileTime(handle.Get(), &got_creation, &got_access, &got_write));
  EXPECT_EQ(got_write, later);
  EXPECT_EQ(got_access, access) << "a null time is left alone";
  struct statx st {};
  // Where the file system reports no birth time, creation falls back to the last-write time; with
  // a birth time no creation value is checked.
  ASSERT_EQ(statx(AT_FDCWD, file.c_str(), 0, STATX_BTIME, &st), 0);
  if (!(st.stx_mask & STATX_BTIME)) {
    EXPECT_EQ(got_creation, got_write) << "without a birth time, creation = last write";
  }
}

TEST_F(FileInfoTest, HandleInformationIdentifiesTheFile) {
  WriteAll(dir / "file", "abc");
  // A hard link opens the same file, so both handles must report one file_id and volume_id and a
  // link count of 2.
  ASSERT_EQ(link((dir / "file").c_str(), (dir / "second").c_str()), 0);
  ScopedHandle a(CreateFile(dir / "file", Access::Read, Share::ReadWrite, nullptr,
                            Disposition::OpenExisting));
  ScopedHandle b(CreateFile(dir / "second", Access::Read, Share::ReadWrite, nullptr,
                            Disposition::OpenExisting));
  FileRecord first, second;
  ASSERT_TRUE(GetFileRecord(a.Get(), first));
  ASSERT_TRUE(GetFileRecord(b.Get(), second));
  EXPECT_EQ(first.file_id, second.file_id);
  EXPECT_EQ(first.volume_id, second.volume_id);
  EXPECT_EQ(first.link_count, 2u);
  EXPECT_EQ(first.size, 3u);
  EXPECT_EQ(first.attributes, kPlainFile);
}

// The open that gives a copy its details at once behaves as CreateFile for
// reading does (same refusals, same lock) and gives what a look at the open
// file gives, rights included.
TEST_F(FileInfoTest, OpenWithDetailsGivesWhatALookAtTheOpenFileGives) {
  WriteAll(dir / "file", "twelve bytes");
  // Mode 04751 includes the set-user-ID bit, which details.mode must keep along with the
  // permission bits.
  ASSERT_EQ(chmod((dir / "file").c_str(), 04751), 0);
  OpenFileDetails details, looked;
  ScopedHandle file(OpenFileWithDetails(dir / "file", Share::Read, FILE_FLAG_SEQUENTIAL_SCAN,
                                        details));
  ASSERT_TRUE(file.Valid());
  ASSERT_TRUE(GetOpenFileDetails(file.Get(), looked));
  // Details from the open must equal a later look at the same handle, stamp and last-write time
  // included.
  EXPECT_EQ(details.stamp, looked.stamp);
  EXPECT_EQ(details.last_write_time, looked.last_write_time);
  EXPECT_EQ(details.size, 12u);
  EXPECT_EQ(details.mode, 04751u);
  EXPECT_EQ(details.owner, geteuid());
  EXPECT_EQ(details.group, getegid());

  // The writer shares reading only, so a later open that shares reading only conflicts with its
  // write access and is refused with a sharing violation.
  ScopedHandle writer(CreateFile(dir / "locked", Access::Write, Share::Read, nullptr,
                                 Disposition::CreateNew));
  // A FIFO is refused rather than opened, with ERROR_CANT_ACCESS_FILE.
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  const struct {
    const char* name;
    DWORD error;
  } refused[] = {{"missing", ERROR_FILE_NOT_FOUND},
                 {"fifo", ERROR_CANT_ACCESS_FILE},
                 {"locked", ERROR_SHARING_VIOLATION}};
  for (const auto& c : refused) {
    // A refused open returns INVALID_HANDLE_VALUE and sets the matching last error.
    EXPECT_EQ(OpenFileWithDetails(dir / c.name, Share::Read, 0, details), INVALID_HANDLE_VALUE)
        << c.name;
    EXPECT_EQ(GetLastError(), c.error) << c.name;
  }
}

TEST_F(FileInfoTest, FindDataOfAFolderPathWithATrailingSeparatorNamesTheFolder) {
  WriteAll(dir / ".config/x", "");
  FileEntry data;
  // The trailing separator is ignored: the entry is named .config, a hidden folder whose size
  // reads 0.
  ASSERT_TRUE(GetFileEntry(dir / ".config/", data));
  EXPECT_EQ(data.name, ".config");
  EXPECT_EQ(data.attributes, FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN);
  EXPECT_EQ(data.size, 0u);
  ASSERT_TRUE(GetFileEntry("/", data));
  // The root has no last component, so its name is empty.
  EXPECT_EQ(data.name, "");
}

}  // namespace
}  // namespace plat::fs
