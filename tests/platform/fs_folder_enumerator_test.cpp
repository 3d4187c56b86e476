/*
 * Checks FolderEnumerator by listing scratch folders: Open starts a listing, and each Next fills a
 * FileEntry until it returns false with ERROR_NO_MORE_FILES. The tests cover names that are valid
 * on Linux but odd on Windows, and the Windows attributes given to folders, dot files, symlinks
 * and files whose archive mark was cleared. They also cover the codes for opening a missing name
 * or a file, and entries removed partway through a listing.
 */
#include <unistd.h>

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "platform/fs/file_info.h"
#include "platform/fs/folder_enumerator.h"
#include "support/scratch_dir.h"

namespace plat::fs {
namespace {

using orvtest::ScratchDir;
using orvtest::WriteAll;

// Collects a listing into a map by name. The calling test fails if Open fails or the listing ends
// with any code other than ERROR_NO_MORE_FILES.
std::map<std::string, FileEntry> ListAll(const std::string& folder) {
  std::map<std::string, FileEntry> found;
  FolderEnumerator entries;
  EXPECT_TRUE(entries.Open(folder));
  FileEntry entry;
  while (entries.Next(entry)) found[entry.name] = entry;
  EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
  return found;
}

TEST(FolderEnumerator, ListsEveryNameLinuxAllowsWithoutDotEntries) {
  ScratchDir dir;
  // Names with a colon, a backslash, a newline, invalid UTF-8, non-ASCII letters and a leading
  // dot. Each file holds its own name, so each entry's size must equal its name's length.
  const std::string names[] = {"plain.txt", "colon:name", "back\\slash", "new\nline",
                               std::string("bad\xff\xfeutf8"), "日本語.txt", ".hidden"};
  for (const std::string& name : names) WriteAll(dir / name, name);
  WriteAll(dir / "sub/inner", "");
  const auto found = ListAll(dir.path());
  // One more than the names, for the folder "sub".
  EXPECT_EQ(found.size(), std::size(names) + 1);
  for (const std::string& name : names) {
    ASSERT_TRUE(found.count(name)) << name;
    EXPECT_EQ(found.at(name).size, name.size()) << name;
  }
  EXPECT_EQ(found.at("sub").attributes, FILE_ATTRIBUTE_DIRECTORY);
  // A leading dot adds FILE_ATTRIBUTE_HIDDEN to the archive mark a newly written file carries.
  EXPECT_EQ(found.at(".hidden").attributes, FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN);
  EXPECT_FALSE(found.count(".") || found.count(".."));
}

// One enumerator is reused throughout. A missing name fails with ERROR_FILE_NOT_FOUND but a file
// fails with ERROR_PATH_NOT_FOUND, and after a failed Open, Next gives ERROR_INVALID_HANDLE.
TEST(FolderEnumerator, EmptyFolderOpensAndEndsAtOnceWhileMissingOrFileFailsToOpen) {
  ScratchDir dir;
  WriteAll(dir / "file", "");
  std::filesystem::create_directory(dir / "empty");
  FolderEnumerator entries;
  FileEntry entry;
  ASSERT_TRUE(entries.Open(dir / "empty"));
  EXPECT_FALSE(entries.Next(entry));
  EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
  EXPECT_FALSE(entries.Open(dir / "missing"));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(entries.Open(dir / "file"));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  EXPECT_FALSE(entries.Next(entry));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

// The link to "..", a folder, is reported as a directory with FILE_ATTRIBUTE_REPARSE_POINT, which
// a walk can test to avoid descending into it. The link to "file" takes its target's attributes
// and 7-byte size.
TEST(FolderEnumerator, LinksAreMarkedSoThatAWalkCanKeepOutOfLoops) {
  ScratchDir dir;
  WriteAll(dir / "tree/file", "content");
  symlink("..", (dir / "tree/loop").c_str());
  symlink("file", (dir / "tree/alias").c_str());
  const auto found = ListAll(dir / "tree");
  EXPECT_EQ(found.at("loop").attributes,
            FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT);
  EXPECT_EQ(found.at("alias").attributes,
            FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_REPARSE_POINT);
  EXPECT_EQ(found.at("alias").size, 7u) << "a link to a file reads as that file";
}

// The listing reads each file's archive mark relative to the open folder;
// a mark found at the wrong file, or a link not followed, shows here.
TEST(FolderEnumerator, ArchiveBitFollowsEachFilesOwnMarkThroughLinks) {
  ScratchDir dir;
  const std::string tree = dir / "tree";
  for (const char* name : {"cleared", "changed", "never", "sub/cleared"})
    WriteAll(tree + "/" + name, "content");
  // FILE_ATTRIBUTE_NORMAL clears the archive mark. "changed" is then rewritten, which must set the
  // mark again, while "never" keeps the mark it got when written.
  for (const char* name : {"cleared", "changed", "sub/cleared"})
    ASSERT_TRUE(SetFileAttributes(tree + "/" + name, FILE_ATTRIBUTE_NORMAL)) << name;
  WriteAll(dir / "tree/changed", "content changed since the mark");
  // One link points to a cleared file and one to a marked file, so each link's mark must come from
  // its own target.
  symlink("cleared", (dir / "tree/to_cleared").c_str());
  symlink("never", (dir / "tree/to_never").c_str());

  const struct {
    const char* name;
    DWORD attributes;
  } cases[] = {
      {"cleared", FILE_ATTRIBUTE_NORMAL},
      {"changed", FILE_ATTRIBUTE_ARCHIVE},
      {"never", FILE_ATTRIBUTE_ARCHIVE},
      {"to_cleared", FILE_ATTRIBUTE_REPARSE_POINT},
      {"to_never", FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_REPARSE_POINT},
  };
  const auto found = ListAll(dir / "tree");
  for (const auto& c : cases) {
    ASSERT_TRUE(found.count(c.name)) << c.name;
    EXPECT_EQ(found.at(c.name).attributes, c.attributes) << c.name;
  }
  EXPECT_EQ(ListAll(dir / "tree/sub").at("cleared").attributes, FILE_ATTRIBUTE_NORMAL);
}

// All 50 files are removed after the first Next. The later Next calls must still end with
// ERROR_NO_MORE_FILES and must not return every removed entry: fewer than 49 more.
TEST(FolderEnumerator, EntriesRemovedWhileListingArePassedOver) {
  ScratchDir dir;
  for (int i = 0; i < 50; ++i) WriteAll(dir / (std::to_string(i) + ".f"), "x");
  FolderEnumerator entries;
  ASSERT_TRUE(entries.Open(dir.path()));
  FileEntry entry;
  ASSERT_TRUE(entries.Next(entry));
  for (int i = 0; i < 50; ++i) std::filesystem::remove(dir / (std::to_string(i) + ".f"));
  int more = 0;
  while (entries.Next(entry)) ++more;
  EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES) << "vanished entries end nothing early";
  EXPECT_LT(more, 49);
}

}  // namespace
}  // namespace plat::fs
