// ISO image names and saving an image stream into a file.

#include "disc/image_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>

#include "platform/base/read_only_stream.h"
#include "platform/fs/lazy_file_stream.h"
#include "support/scratch_dir.h"

using namespace discjob;

namespace {

// IsoImagePath joins the folder, the task name, the run stamp and the number with dashes into one
// .iso name. A trailing slash on the folder gives no doubled slash.
TEST(ImageFiles, Names) {
  EXPECT_EQ(IsoImagePath("/backups", "Daily", "20261214131500", 2), "/backups/Daily-20261214131500-2.iso");
  EXPECT_EQ(IsoImagePath("/backups/", "Daily", "20261214131500", 1), "/backups/Daily-20261214131500-1.iso");
  EXPECT_EQ(ProposedIsoName("Daily", 3), "Daily-3.iso");
}

// Fails after the first megabyte, as a source that vanished would.
class FailingStream final : public plat::ReadOnlyStream {
 public:
  // Fills each buffer with 'z' until 1 MiB (1 << 20 bytes) has been given, then answers every
  // later read with an end-of-file error, so any save that needs more than the first megabyte
  // fails midway.
  plat::HRESULT Read(void* buffer, std::uint32_t bytes, std::uint32_t* read) override {
    if (given_ >= (1u << 20)) return plat::HRESULT_FROM_WIN32(plat::ERROR_HANDLE_EOF);
    std::memset(buffer, 'z', bytes);
    given_ += bytes;
    *read = bytes;
    return plat::S_OK;
  }
  plat::HRESULT Seek(std::int64_t, std::uint32_t, std::uint64_t*) override { return plat::S_OK; }
  plat::HRESULT Stat(plat::STATSTG* stat, std::uint32_t) override {
    *stat = plat::STATSTG{};
    // Stat claims 4 MiB, more than Read will ever hand out, so the saver expects data that never
    // arrives.
    stat->cbSize = 4u << 20;
    return plat::S_OK;
  }

 private:
  std::uint32_t given_ = 0;
};

TEST(ImageFiles, SavedImageReplacesAnOldOneOnlyWhenComplete) {
  orvtest::ScratchDir scratch;
  const std::string image = scratch / "image.bin", target = scratch / "Daily-1.iso";
  std::string bytes(3 * 1024 * 1024 + 2048, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 31 / 7);
  orvtest::WriteAll(image, bytes);
  orvtest::WriteAll(target, "an older image");

  plat::ComPtr<plat::IStream> stream;
  ASSERT_TRUE(plat::fs::OpenLazyFileStream(image, stream.Receive()));
  // The stream is left at offset 100 on purpose: the whole-file comparison below shows the save
  // copies from the start, not from the current position.
  ASSERT_EQ(stream->Seek(100, plat::STREAM_SEEK_SET, nullptr), plat::S_OK);
  ASSERT_EQ(SaveImageStream(stream.Get(), target), plat::S_OK);
  EXPECT_TRUE(orvtest::ReadAll(target) == bytes);
  std::uint64_t position = 1;
  ASSERT_EQ(stream->Seek(0, plat::STREAM_SEEK_CUR, &position), plat::S_OK);
  EXPECT_EQ(position, 0u);  // rewound for the next reader
  struct stat st {};
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  // The saved image is readable and writable by its owner only.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  plat::ComPtr<plat::IStream> failing = plat::ComPtr<plat::IStream>::Adopt(new FailingStream);
  // The stream's own read error comes back unchanged as the result of the save.
  EXPECT_EQ(SaveImageStream(failing.Get(), target), plat::HRESULT_FROM_WIN32(plat::ERROR_HANDLE_EOF));
  EXPECT_TRUE(orvtest::ReadAll(target) == bytes);  // the complete image stays
  std::size_t files = 0;
  // Counting entries checks that the failed save left neither a partial file nor a temporary one
  // in the folder.
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(scratch.path())) ++files;
  EXPECT_EQ(files, 2u);  // no partial file left behind (image.bin and the ISO)
}

}  // namespace
