// An archive of 70,000 entries: packed, listed through the index walker,
// verified and restored. Memory stays within the pools whatever the count
// (bench/qva.sh measures the peak); here the counts and names must hold.

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "kiln/qva/entry_name.h"
#include "kiln/qva/pack/qva_packer.h"
#include "kiln/qva/qva_index_walker.h"
#include "kiln/qva/unpack/qva_unpacker.h"
#include "support/qva_archives.h"
#include "support/scratch_dir.h"

namespace orvtest {
namespace {

namespace fs = std::filesystem;

constexpr int kFolders = 70;
constexpr int kFilesPerFolder = 999;  // with its folder entry, 1,000 entries per folder

// Appended, not "literal" + string: g++ 12 at -O3 warns -Wrestrict on that.
std::string FolderName(int folder) { return std::string("f").append(std::to_string(folder)); }
std::string FileName(int folder, int file) {
  return FolderName(folder) + "/file" + std::to_string(file) + ".txt";
}

TEST(QvaManyEntries, SeventyThousandEntriesListVerifyAndRestore) {
  ScratchDir scratch;
  const std::string source = scratch / "source.txt";
  WriteAll(source, "the same small file under many names");
  fs::create_directories(scratch / "folder");
  const std::string archive = scratch / "many.qva";

  kiln::qva::pack::QvaPacker packer;
  ASSERT_TRUE(packer.Open(archive, archive + ".temp", nullptr, "pw"));
  ASSERT_TRUE(packer.Start());
  for (int folder = 0; folder < kFolders; ++folder) {
    ASSERT_TRUE(packer.AddFile(scratch / "folder", FolderName(folder), false));
    for (int file = 0; file < kFilesPerFolder; ++file) {
      ASSERT_TRUE(packer.AddFile(source, FileName(folder, file), false));
    }
  }
  ASSERT_TRUE(packer.Finish());
  packer.Stop();
  packer.Close(false);

  kiln::qva::QvaArchiveSource opened;
  ASSERT_TRUE(opened.Open(archive));
  EXPECT_EQ(opened.Trailer().file_count, 70000u);
  kiln::qva::QvaIndexWalker index(opened);
  kiln::qva::QvaIndexEntry entry;
  std::uint64_t files = 0;
  for (int folder = 0; folder < kFolders; ++folder) {
    for (int file = -1; file < kFilesPerFolder; ++file) {
      ASSERT_TRUE(index.NextEntry(entry));
      // Stream records are skipped by the walker when not asked for.
      const std::string expected = file < 0 ? FolderName(folder) : FileName(folder, file);
      ASSERT_EQ(entry.name, kiln::qva::StoredEntryName(expected));
      files += entry.record.IsFolder() ? 0 : 1;
    }
  }
  EXPECT_FALSE(index.NextEntry(entry));
  EXPECT_EQ(plat::GetLastError(), plat::ERROR_NO_MORE_FILES);
  EXPECT_EQ(files, 69930u);

  std::vector<kiln::qva::unpack::QvaUnpackFailure> failures;
  EXPECT_TRUE(kiln::qva::unpack::VerifyArchive(archive, "pw", failures));
  EXPECT_TRUE(failures.empty());
  fs::create_directories(scratch / "out");
  EXPECT_TRUE(kiln::qva::unpack::ExtractArchive(archive, "pw", scratch / "out", false, failures));
  EXPECT_TRUE(failures.empty());
  std::uint64_t restored = 0;
  for (const auto& e : fs::recursive_directory_iterator(scratch / "out")) restored += e.is_regular_file();
  EXPECT_EQ(restored, 69930u);
  EXPECT_EQ(ReadAll(scratch / ("out/" + FileName(69, 998))), ReadAll(source));
}

}  // namespace
}  // namespace orvtest
