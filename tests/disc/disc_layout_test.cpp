// First fit over all open disc slots: which file goes on which disc.

#include "disc/disc_layout.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "disc/disc_images.h"
#include "platform/base/read_only_stream.h"
#include "platform/fs/lazy_file_stream.h"
#include "support/scratch_dir.h"

using namespace discjob;

namespace {

using plat::S_OK;
using plat::imaging::UdfImage;

// A source whose file another program changes once its first piece has
// been read.
class ChangedAfterFirstRead final : public plat::ReadOnlyStream {
 public:
  static plat::ComPtr<plat::IStream> Wrap(plat::ComPtr<plat::IStream> inner, std::function<void()> change) {
    return plat::ComPtr<plat::IStream>::Adopt(new ChangedAfterFirstRead(std::move(inner), std::move(change)));
  }
  plat::HRESULT Read(void* buffer, std::uint32_t bytes, std::uint32_t* read) override {
    const plat::HRESULT hr = inner_->Read(buffer, bytes, read);
    if (change_) std::exchange(change_, {})();
    return hr;
  }
  plat::HRESULT Seek(std::int64_t distance, std::uint32_t origin, std::uint64_t* position) override {
    return inner_->Seek(distance, origin, position);
  }
  plat::HRESULT Stat(plat::STATSTG* stat, std::uint32_t flags) override { return inner_->Stat(stat, flags); }

 private:
  ChangedAfterFirstRead(plat::ComPtr<plat::IStream> inner, std::function<void()> change)
      : inner_(std::move(inner)), change_(std::move(change)) {}
  plat::ComPtr<plat::IStream> inner_;
  std::function<void()> change_;
};

class DiscLayoutTest : public testing::Test {
 protected:
  // Discs of about 560 free blocks beside the file system's own: the empty
  // image takes some 290 of the CD-R's blocks, the reserve 512 more.
  void SetUp() override { MakeLayout(false); }
  void MakeLayout(bool staging) {
    std::string failed;
    layout_.reset();
    ASSERT_EQ(MakeTemplateImage({2, 1360}, {0, staging, scratch_.path().string()}, &template_, &failed), S_OK)
        << failed;
    layout_ = std::make_unique<DiscLayout>(*template_, 2);
    ASSERT_EQ(layout_->AddSlot(&failed), S_OK) << failed;
  }

  // Places a file of `blocks` whole blocks read from a real file; `change`
  // is done to the file after its data was first read.
  FilePlacement Place(const std::string& name, std::uint64_t blocks,
                      std::function<void(const std::string&)> change = {}) {
    const std::string path = scratch_ / name;
    orvtest::WriteAll(path, std::string(blocks * 2048, 'f'));
    DiscFile file;
    file.disc_folder = "/Daily/Source";
    file.relative_path = name;
    file.source_root = scratch_.path().string();
    file.source_size = blocks * 2048;
    return layout_->PlaceFile(
        file,
        [&](plat::ComPtr<plat::IStream>* stream, plat::DWORD* error) {
          if (!plat::fs::OpenLazyFileStream(path, stream->Receive())) {
            *error = plat::GetLastError();
            return plat::E_FAIL;
          }
          if (change) *stream = ChangedAfterFirstRead::Wrap(*stream, [=] { change(path); });
          return S_OK;
        },
        cancel_);
  }

  orvtest::ScratchDir scratch_;
  std::unique_ptr<UdfImage> template_;
  std::unique_ptr<DiscLayout> layout_;
  std::atomic<bool> cancel_{false};
};

TEST_F(DiscLayoutTest, ALargeFileGoesToTheNextDiscAndSmallOnesStillFillTheFirst) {
  const struct {
    const char* name;
    std::uint64_t blocks;
    std::size_t slot;
  } files[] = {
      {"first", 100, 0},
      {"second", 100, 0},   // opens slot 1 but still fits on disc 1
      {"large", 400, 1},    // does not fit beside the first two
      {"small", 100, 0},    // first fit: disc 1 still has room
      {"another", 300, 2},  // fits on neither
  };
  for (const auto& f : files) {
    SCOPED_TRACE(f.name);
    const FilePlacement placement = Place(f.name, f.blocks);
    ASSERT_EQ(placement.result, S_OK) << placement.failed_call;
    EXPECT_EQ(placement.slot, f.slot);
  }
  EXPECT_EQ(layout_->SlotsHoldingFiles(), 3);
  EXPECT_EQ(layout_->Slots().size(), 3u);  // a slot opens only when every slot holds files
}

TEST_F(DiscLayoutTest, SkipsCancelAndWrittenSlots) {
  const FilePlacement huge = Place("huge", 2000);
  EXPECT_EQ(huge.result, kSkipLargerThanDisc);
  EXPECT_EQ(huge.skip_reason, plat::ERROR_DISK_FULL);

  DiscFile missing;
  missing.disc_folder = "/Daily/Source";
  missing.relative_path = "gone";
  const FilePlacement unreadable = layout_->PlaceFile(
      missing,
      [](plat::ComPtr<plat::IStream>*, plat::DWORD* error) {
        *error = plat::ERROR_SHARING_VIOLATION;
        return plat::E_FAIL;
      },
      cancel_);
  EXPECT_EQ(unreadable.result, kSkipCannotOpen);
  EXPECT_EQ(unreadable.skip_reason, plat::ERROR_SHARING_VIOLATION);

  ASSERT_EQ(Place("a", 10).slot, 0u);
  layout_->Slots()[0].written = true;  // a written disc takes nothing more
  EXPECT_EQ(Place("b", 10).slot, 1u);

  cancel_ = true;
  const FilePlacement cancelled = Place("c", 10);
  EXPECT_EQ(cancelled.result, plat::E_FAIL);
  EXPECT_TRUE(cancelled.cancelled);
}

// A file written or cut by another program while it is staged is skipped
// with 1006 (changed while it was read): the image keeps no trace of it,
// and the run goes on with the next file.
TEST_F(DiscLayoutTest, AFileChangedWhileItIsStagedIsSkippedAndLeavesNoTrace) {
  MakeLayout(true);
  const struct {
    const char* name;
    std::function<void(const std::string&)> change;
  } cases[] = {
      {"written in place",
       [](const std::string& path) {
         std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
         file.seekp(200000);
         file << "new";
       }},
      {"cut", [](const std::string& path) { std::filesystem::resize_file(path, 1000); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::int32_t used_before = layout_->Slots()[0].image->UsedBlocks();
    const FilePlacement placement = Place(c.name, 150, c.change);  // read in several pieces
    EXPECT_EQ(placement.result, kSkipCannotOpen) << placement.failed_call;
    EXPECT_EQ(placement.skip_reason, plat::ERROR_FILE_INVALID);
    EXPECT_EQ(layout_->Slots()[0].image->UsedBlocks(), used_before);
  }
  EXPECT_EQ(Place("next", 10).result, S_OK);
}

// A file that passes the block estimate on an empty disc but not the real
// count (its folders and entry take blocks the estimate leaves out) fits
// on no disc: it is skipped with 112, as a larger file is, and the run
// goes on.
TEST_F(DiscLayoutTest, AFileThatFitsNoEmptyDiscIsSkippedLikeALargerOne) {
  const std::int32_t limit = layout_->Slots()[0].image->FreeMediaBlocks();
  const std::int32_t used = layout_->Slots()[0].image->UsedBlocks();
  // Estimated at one block less than the empty disc's room.
  const FilePlacement tight = Place("tight", static_cast<std::uint64_t>(limit - used - 2));
  EXPECT_EQ(tight.result, kSkipLargerThanDisc) << tight.failed_call;
  EXPECT_EQ(tight.skip_reason, plat::ERROR_DISK_FULL);
  EXPECT_FALSE(tight.logic_error);
  EXPECT_EQ(Place("next", 10).result, S_OK);
}

}  // namespace
