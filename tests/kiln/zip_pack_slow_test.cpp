// zip64 at full size: entries over 4 GiB, local headers beyond 4 GiB and
// more than 65,535 entries, each read back by all three readers. Large
// files are sparse, so they cost reading and compressing time, not disk.

#include <libdeflate.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kiln/support/zip_readers.h"
#include "kiln/support/zip_tree.h"
#include "kiln/zip/zip_pipeline.h"
#include "support/scratch_dir.h"

namespace orvtest {
namespace {

namespace fs = std::filesystem;
using kiln::zip::pack::ZipPipeline;
using kiln::zip::pack::ZipSettings;

constexpr std::uint64_t k4GiB = 0x100000000;

// A sparse file of `size` bytes with a few marks in it, so that a reader
// that returned only zeros or lost an offset would not match.
void WriteSparse(const std::string& path, std::uint64_t size) {
  fs::create_directories(fs::path(path).parent_path());
  { std::ofstream create(path, std::ios::binary); }
  ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(size)), 0);
  std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
  for (const std::uint64_t at : {std::uint64_t{0}, size / 2, size - 5}) {
    file.seekp(static_cast<std::streamoff>(at));
    file.write("mark!", 5);
  }
}

// CRC-32 of a whole file, the fast way (the readers do the slow checks).
std::uint32_t FileCrc(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::string buffer(1 << 20, '\0');
  std::uint32_t crc = 0;
  while (file.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || file.gcount()) {
    crc = libdeflate_crc32(crc, buffer.data(), static_cast<std::size_t>(file.gcount()));
  }
  return crc;
}

class ZipPackLarge : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string missing = MissingZipReaders(); !missing.empty()) {
      GTEST_SKIP() << "ZIP readers not installed: " << missing;
    }
  }

  void Pack(ZipSettings settings = {}) {
    ZipPipeline zip(settings);
    ASSERT_TRUE(zip.Open(archive_, scratch_ / "archive.temp", nullptr));
    ASSERT_TRUE(zip.Start());
    EXPECT_TRUE(AddTree(zip, scratch_ / "src", "src"));
    EXPECT_TRUE(zip.Finish());
    zip.Stop();
    zip.Close(false);
  }

  ScratchDir scratch_;
  const std::string archive_ = scratch_ / "archive.zip";
};

const ZipEntryInfo& Entry(const ZipListing& listing, const std::string& name) {
  for (const ZipEntryInfo& e : listing.entries) {
    if (e.name == name) return e;
  }
  static const ZipEntryInfo none;
  ADD_FAILURE() << "no entry " << name;
  return none;
}

void ExpectSameSizeAndCrc(const ZipListing& listing, const ScratchDir& scratch,
                          const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    const std::string source = scratch / ("src/" + name);
    EXPECT_EQ(Entry(listing, "src/" + name).size, fs::file_size(source)) << name;
    EXPECT_EQ(Entry(listing, "src/" + name).crc, FileCrc(source)) << name;
  }
}

TEST_F(ZipPackLarge, FileOver4GiB) {
  WriteSparse(scratch_ / "src/huge", k4GiB + (1 << 20) + 3);
  Pack();
  EXPECT_TRUE(AllReadersAccept(archive_));
  const ZipListing listing = ListZip(archive_);
  ExpectSameSizeAndCrc(listing, scratch_, {"huge"});
  const ZipEntryInfo& huge = Entry(listing, "src/huge");
  EXPECT_EQ(huge.version_needed, 45);
  EXPECT_EQ(huge.local_version_needed, 45);
  EXPECT_EQ(huge.local_size, 0xFFFFFFFFu);
  EXPECT_EQ(huge.local_compressed_size, 0xFFFFFFFFu);
  EXPECT_EQ(huge.local_extra_hex.substr(0, 8), "01001000");
}

// Stored entries (compression off) take the archive past 4 GiB quickly, so
// the entries after the big ones have their local headers there. The first
// file is just over the size that reserves zip64 room in its local header,
// yet its sizes fit 32 bits: the header is rewritten without zip64 and the
// reserved bytes stay zero.
TEST_F(ZipPackLarge, LocalHeadersBeyond4GiB) {
  WriteSparse(scratch_ / "src/a-reserved", 0xFFC00001);
  WriteAll(scratch_ / "src/b-random", RandomBytes(8 << 20));
  WriteAll(scratch_ / "src/c-after", TextBytes(100000));
  WriteAll(scratch_ / "src/d-folder/e-last", "last");
  Pack(ZipSettings{false, false});
  EXPECT_TRUE(AllReadersAccept(archive_));
  const ZipListing listing = ListZip(archive_);
  ASSERT_EQ(listing.entries.size(), 6u);
  const ZipEntryInfo& reserved = Entry(listing, "src/a-reserved");
  EXPECT_EQ(reserved.local_version_needed, 20);
  EXPECT_EQ(reserved.local_size, 0xFFC00001u);
  EXPECT_EQ(reserved.local_extra_hex, std::string(40, '0')) << "the unneeded room stays zero";
  for (const char* name : {"src/c-after", "src/d-folder/", "src/d-folder/e-last"}) {
    EXPECT_GT(Entry(listing, name).header_offset, k4GiB) << name;
  }
  EXPECT_TRUE(listing.zip64_end);
  ExpectSameSizeAndCrc(listing, scratch_, {"a-reserved", "b-random", "c-after", "d-folder/e-last"});
}

TEST_F(ZipPackLarge, SeventyThousandEntries) {
  constexpr int kFolders = 70;
  constexpr int kFilesPerFolder = 1000;
  for (int folder = 0; folder < kFolders; ++folder) {
    const std::string path = scratch_ / ("src/f" + std::to_string(folder));
    fs::create_directories(path);
    for (int file = 0; file < kFilesPerFolder; ++file) {
      std::ofstream(path + "/" + std::to_string(file)) << folder << ' ' << file;
    }
  }
  Pack();
  EXPECT_TRUE(AllReadersAccept(archive_));
  EXPECT_TRUE(EntriesMatchTree(archive_, scratch_.path().string()));
  const ZipListing listing = ListZip(archive_);
  EXPECT_EQ(listing.entries.size(), 1u + kFolders + kFolders * kFilesPerFolder);
  EXPECT_EQ(listing.end_record_count, 0xFFFFu);
  EXPECT_TRUE(listing.zip64_end);
}

}  // namespace
}  // namespace orvtest
