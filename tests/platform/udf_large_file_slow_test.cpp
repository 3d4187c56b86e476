// A sparse file over 4 GiB (five extents) comes back from the image with its
// size and its bytes at the extent edges, in a 1.02 and a 2.50 image.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>
#include <udfread/udfread.h>

#include "platform/fs/lazy_file_stream.h"
#include "platform/imaging/fs_image.h"
#include "support/scratch_dir.h"
#include "support/udf_readback.h"

namespace plat::imaging {
namespace {

constexpr std::uint64_t kSize = (4ULL << 30) + (512ULL << 20) + 3;  // 4.5 GiB + 3 bytes
// Offsets around the 2^30-2048 extent edges, 4 GiB and the last byte.
constexpr std::uint64_t kMarks[] = {0, (1ULL << 30) - 2049, (1ULL << 30) - 2048,
                                    (4ULL << 30) - 1, 4ULL << 30, kSize - 1};

char MarkAt(std::uint64_t offset) { return static_cast<char>('A' + offset % 23); }

void MakeSparseFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(kSize)), 0);
  for (std::uint64_t offset : kMarks) {
    const char mark = MarkAt(offset);
    ASSERT_EQ(::pwrite(fd, &mark, 1, static_cast<off_t>(offset)), 1);
  }
  ::close(fd);
}

class LargeFile : public testing::TestWithParam<std::int32_t> {};

TEST_P(LargeFile, ComesBackWithItsSizeAndBytes) {
  orvtest::ScratchDir scratch;
  const std::string source = scratch / "big.bin";
  MakeSparseFile(source);
  UdfImage image;
  ASSERT_EQ(image.SetUdfRevision(GetParam()), S_OK);
  ASSERT_EQ(image.SetDefaultsForMediaType(19), S_OK);  // BD-RE holds it
  image.SetStageFiles(false);
  ImageFolder root = image.Root();
  ComPtr<IStream> file;
  ASSERT_TRUE(fs::OpenLazyFileStream(source, file.Receive()));
  ASSERT_EQ(root.AddFolder("Daily"), S_OK);
  ASSERT_EQ(root.AddFile("Daily/big.bin", file.Get()), S_OK);
  ASSERT_EQ(root.AddFile("Daily/after.txt", orvtest::udf::MemoryStream("after").Get()), S_OK);
  const std::int32_t used = image.UsedBlocks();
  const std::string iso = scratch / "big.iso";
  ASSERT_EQ(orvtest::udf::SaveImage(image, iso), used);

  udfread* volume = udfread_init();
  ASSERT_GE(udfread_open(volume, iso.c_str()), 0);
  UDFFILE* big = udfread_file_open(volume, "/Daily/big.bin");
  ASSERT_NE(big, nullptr);
  EXPECT_EQ(static_cast<std::uint64_t>(udfread_file_size(big)), kSize);
  for (std::uint64_t offset : kMarks) {
    char got = 0;
    ASSERT_EQ(udfread_file_seek(big, static_cast<std::int64_t>(offset), UDF_SEEK_SET),
              static_cast<std::int64_t>(offset));
    ASSERT_EQ(udfread_file_read(big, &got, 1), 1);
    EXPECT_EQ(got, MarkAt(offset)) << offset;
  }
  udfread_file_close(big);
  udfread_close(volume);
  EXPECT_EQ(orvtest::udf::ReadWithUdfread(iso, true)["/Daily/after.txt"].content, "after");

  if (orvtest::udf::SevenZip().empty()) GTEST_SKIP() << "7-Zip is not installed";
  const auto listed = orvtest::udf::SevenZipList(iso);
  EXPECT_EQ(listed.at("Daily/big.bin").at("Size"), std::to_string(kSize));
  const auto tested = orvtest::udf::Run(orvtest::udf::SevenZip() + " t '" + iso + "'");
  EXPECT_EQ(tested.status, 0) << tested.output;
  EXPECT_EQ(tested.output.find("Error"), std::string::npos) << tested.output;
}

INSTANTIATE_TEST_SUITE_P(Revisions, LargeFile, testing::Values(0x102, 0x250));

}  // namespace
}  // namespace plat::imaging
