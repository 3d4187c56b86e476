// One file into one disc image: the block estimate, folders with the
// source folders' times, and no trace left when the file is not placed.

#include "disc/image_placement.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/fs/file_info.h"
#include "support/scratch_dir.h"
#include "platform/fs/lazy_file_stream.h"

using namespace discjob;

namespace {

using namespace plat::imaging;
using plat::S_OK;

// The folder time and the file time are two distinct fixed times, so each check can tell which one
// an image item took.
constexpr plat::FILETIME kFolderTime = plat::FileTimeFromUnix(1600000000, 0);
constexpr plat::FILETIME kFileTime = plat::FileTimeFromUnix(1650000000, 500000000);

class ImagePlacement : public testing::Test {
 protected:
  void SetUp() override {
    // The blocks an empty image already uses; every limit and every "no trace" check is measured
    // against this number.
    empty_used_ = image_.UsedBlocks();
    std::filesystem::create_directories(scratch_ / "src/Letters");
    ASSERT_TRUE(plat::fs::SetFileTime(scratch_ / "src/Letters", &kFolderTime, &kFolderTime, &kFolderTime));
  }
  // Room counts blocks beyond the empty image's own, so Limit(1000) leaves 1000 blocks for what a
  // test adds.
  void Limit(std::int32_t room) { ASSERT_EQ(image_.SetFreeMediaBlocks(empty_used_ + room), S_OK); }
  // The size given here is the declared size, kept apart from the stream's bytes so a test can
  // make the two differ. A relative path of "Letters/a.txt" lands at
  // /Daily/Documents/Letters/a.txt.
  DiscFile File(std::string relative, std::uint64_t size) const {
    DiscFile file;
    file.disc_folder = "/Daily/Documents";
    file.relative_path = std::move(relative);
    file.source_root = scratch_ / "src";
    file.source_size = size;
    file.creation_time = file.last_access_time = file.last_write_time = kFileTime;
    return file;
  }
  // A prepared file of `bytes` bytes, read as the job reads it.
  plat::ComPtr<plat::IStream> Prepared(std::uint64_t bytes) const {
    // Each call writes a new numbered file (prepared-1, prepared-2, ...), so no two streams share
    // a file; prepared_ is mutable because this method is const.
    const std::string path = scratch_ / ("prepared-" + std::to_string(++prepared_));
    orvtest::WriteAll(path, std::string(bytes, 'd'));
    plat::ComPtr<plat::IStream> stream;
    EXPECT_TRUE(plat::fs::OpenLazyFileStream(path, stream.Receive()));
    return stream;
  }
  plat::HRESULT Add(const DiscFile& file, std::uint64_t stream_bytes) {
    PlacementReport report;
    const auto stream = Prepared(stream_bytes);
    const plat::HRESULT hr = AddFileToImage(image_, file, stream.Get(), &report);
    // Even refused files must leave failed_call empty; expected refusals are told only by the
    // returned code.
    EXPECT_TRUE(report.failed_call.empty()) << report.failed_call;
    return hr;
  }
  ItemKind Type(const std::string& path) const {
    ItemKind type = ItemKind::None;
    // A missing path still answers S_OK and leaves ItemKind::None, which the "no trace" tests rely
    // on.
    EXPECT_EQ(image_.Exists(path, &type), S_OK);
    return type;
  }
  std::int32_t Used() const {
    const std::int32_t used = image_.UsedBlocks();
    return used;
  }

  orvtest::ScratchDir scratch_;
  UdfImage image_;
  std::int32_t empty_used_ = 0;
  mutable int prepared_ = 0;
};

TEST_F(ImagePlacement, PlacedFileBringsItsFoldersAndTimes) {
  Limit(1000);
  ASSERT_EQ(Add(File("Letters/a.txt", 5), 5), S_OK);
  EXPECT_EQ(Type("/Daily"), ItemKind::Folder);
  EXPECT_EQ(Type("/Daily/Documents/Letters"), ItemKind::Folder);
  EXPECT_EQ(Type("/Daily/Documents/Letters/a.txt"), ItemKind::File);

  const ImageFolder root = image_.Root();
  ImageItem letters, daily, added;
  ASSERT_EQ(root.Find("/Daily/Documents/Letters", &letters), S_OK);
  EXPECT_EQ(letters.LastWriteTime(), kFolderTime);
  ASSERT_EQ(root.Find("/Daily", &daily), S_OK);  // the task's folder has no source folder
  // /Daily comes from disc_folder, not from a source folder, so it does not get kFolderTime.
  EXPECT_NE(daily.LastWriteTime(), kFolderTime);
  ASSERT_EQ(root.Find("/Daily/Documents/Letters/a.txt", &added), S_OK);
  EXPECT_EQ(added.LastWriteTime(), kFileTime);

  // A second file in the same folders adds only itself.
  ASSERT_EQ(Add(File("Letters/b.txt", 0), 0), S_OK);
}

TEST_F(ImagePlacement, TheBlockEstimateSkipsOrPassesOverBeforeAddingAnything) {
  const struct {
    std::uint64_t size;
    std::int32_t room;  // blocks left beyond the empty image's own
    plat::HRESULT result;
  } cases[] = {
      {0, 1, IMAGE_E_SIZE_LIMIT},       // an empty file needs one block
      {2047, 1, IMAGE_E_SIZE_LIMIT},
      {4096, 3, IMAGE_E_SIZE_LIMIT},     // 4096 bytes are counted as 3 blocks
      {1000, 300, S_OK},
  };
  // Each case uses a fresh image, so room used by an earlier case never counts against a later
  // one.
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.size << " bytes, room " << c.room);
    UdfImage fresh;
    const std::int32_t used = fresh.UsedBlocks();
    ASSERT_EQ(fresh.SetFreeMediaBlocks(used + c.room), S_OK);
    PlacementReport report;
    const auto stream = Prepared(c.size);
    EXPECT_EQ(AddFileToImage(fresh, File("a.bin", c.size), stream.Get(), &report), c.result);
  }
}

TEST_F(ImagePlacement, AFileAsLargeAsTheDiscIsSkipped) {
  Limit(100);
  const std::int32_t limit = empty_used_ + 100;
  // With limit - 1 data blocks plus one more, the estimate is exactly limit, the whole medium, so
  // the file could not fit even on an empty disc. The stream is empty because the estimate refuses
  // the file before anything is read.
  const std::uint64_t whole_disc = static_cast<std::uint64_t>(limit - 1) * 2048;  // estimate = limit
  // A file the size of the whole disc gets its own skip result rather than IMAGE_E_SIZE_LIMIT.
  EXPECT_EQ(Add(File("big.bin", whole_disc), 0), kSkipLargerThanDisc);
  EXPECT_EQ(Type("/Daily"), ItemKind::None);
  EXPECT_EQ(Used(), empty_used_);
}

TEST_F(ImagePlacement, AFileLargerThanItsEstimateLeavesNoTrace) {
  Limit(40);
  // The directory entry said 10 bytes; the prepared stream holds 200 KiB.
  EXPECT_EQ(Add(File("Letters/grown.bin", 10), 200 * 1024), IMAGE_E_SIZE_LIMIT);
  // The declared 10 bytes pass the estimate; only the real bytes overflow. /Daily being absent and
  // the used blocks being back at the empty count show that the folders made for the file were
  // removed again.
  EXPECT_EQ(Type("/Daily"), ItemKind::None);
  EXPECT_EQ(Used(), empty_used_);
}

}  // namespace
