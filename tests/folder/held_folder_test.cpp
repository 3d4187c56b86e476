#include "folder/held_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/fs/file.h"
#include "support/scratch_dir.h"

namespace folderjob {
namespace {

namespace fs = plat::fs;
using orvtest::ScratchDir;
using orvtest::WriteAll;

// What the held folder holds is found by name: the content tells which
// folder that was.
std::string ContentOf(fs::FileHandle folder, std::string_view name) {
  fs::ComparedFileDetails details;
  fs::ScopedHandle file(fs::OpenFileForComparison(folder, std::string(name), details));
  if (!file.Valid()) return "<not opened>";
  std::string content(details.size, '\0');
  std::size_t got = 0;
  EXPECT_TRUE(fs::ReadFile(file.Get(), content.data(), content.size(), &got));
  return content;
}

TEST(HeldFolder, FollowsTheFolderOfEachPathAndLetsGoOfAReplacedOne) {
  ScratchDir dir;
  WriteAll(dir / "one/f", "first");
  WriteAll(dir / "two/f", "second");
  // `name` is a view into the path given, so each path outlives its use.
  const std::string one_f = dir / "one/f", one_g = dir / "one/g", two_f = dir / "two/f";
  HeldFolder held;
  std::string_view name;
  const fs::FileHandle one = held.FolderOf(one_f, name);
  EXPECT_EQ(name, "f");
  EXPECT_EQ(ContentOf(one, name), "first");
  EXPECT_EQ(held.FolderOf(one_g, name), one) << "the same folder is held, not reopened";
  EXPECT_EQ(ContentOf(held.FolderOf(two_f, name), name), "second");

  // A folder replaced between runs: the next run must see the new one.
  held.FolderOf(one_f, name);
  std::filesystem::rename(dir / "one", dir / "old");
  WriteAll(one_f, "replaced");
  held.Release();
  EXPECT_EQ(ContentOf(held.FolderOf(one_f, name), name), "replaced");

  EXPECT_EQ(held.FolderOf(dir / "missing/f", name), fs::INVALID_HANDLE_VALUE);
  EXPECT_EQ(held.FolderOf(dir / "one/", name), fs::INVALID_HANDLE_VALUE) << "no name";
}

}  // namespace
}  // namespace folderjob
