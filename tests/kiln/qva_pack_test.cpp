// Packing when things go wrong: a source that cannot be opened or fails to
// read part way, a name no reader would accept, an archive disk that fills
// up. The archive must stay valid for every reader, a skipped file must be
// reported with its code, and a run whose archive is incomplete must fail.

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kiln/qva/pack/qva_packer.h"
#include "kiln/qva/unpack/qva_unpacker.h"
#include "kiln/stream/file_handle_stream.h"
#include "platform/fs/file.h"
#include "support/qva_archives.h"
#include "support/scratch_dir.h"
#include "support/scratch_mount.h"
#include "support/stub_stream.h"

namespace orvtest {
namespace {

namespace fs = std::filesystem;
using kiln::qva::pack::QvaPacker;
using kiln::qva::pack::QvaSourceEntry;
using kiln::qva::unpack::QvaUnpackFailure;

// Gives its content up to `fail_at` bytes, then fails with an I/O error, as
// a disk with a bad sector does.
class FailingStream final : public StubStream {
 public:
  FailingStream(std::string content, std::size_t fail_at)
      : content_(std::move(content)), fail_at_(fail_at) {}

  plat::HRESULT Read(void* buffer, std::uint32_t bytes, std::uint32_t* read) override {
    if (offset_ >= fail_at_) {
      plat::SetLastError(plat::ERROR_IO_DEVICE);
      return plat::E_FAIL;
    }
    const std::size_t n = std::min<std::size_t>(bytes, std::min(fail_at_, content_.size()) - offset_);
    std::memcpy(buffer, content_.data() + offset_, n);
    offset_ += n;
    *read = static_cast<std::uint32_t>(n);
    return plat::S_OK;
  }
  std::uint32_t Release() override {
    const std::uint32_t left = StubStream::Release();
    if (left == 0) delete this;
    return left;
  }

 private:
  ~FailingStream() override = default;
  std::string content_;
  std::size_t fail_at_;
  std::size_t offset_ = 0;
};

plat::ComPtr<plat::IStream> Failing(std::string content, std::size_t fail_at) {
  return plat::ComPtr<plat::IStream>::Adopt(new FailingStream(std::move(content), fail_at));
}

QvaSourceEntry EntryOf(const std::string& name, std::vector<kiln::qva::pack::QvaSourceStream> streams) {
  QvaSourceEntry entry;
  entry.source_path = "/source/" + name;
  entry.entry_name = name;
  entry.attributes = 0x20;
  entry.streams = std::move(streams);
  return entry;
}

class QvaPack : public ::testing::TestWithParam<std::string> {
 protected:
  std::string archive() { return scratch_ / "a.qva"; }

  // Extracts the finished archive and expects it whole.
  void ExpectRestores(const std::vector<std::pair<std::string, std::string>>& files) {
    std::vector<QvaUnpackFailure> failures;
    ASSERT_TRUE(kiln::qva::unpack::VerifyArchive(archive(), GetParam(), failures, kSmallPools));
    EXPECT_TRUE(failures.empty());
    fs::create_directories(scratch_ / "out");
    ASSERT_TRUE(kiln::qva::unpack::ExtractArchive(archive(), GetParam(), scratch_ / "out", true,
                                                  failures, kSmallPools));
    EXPECT_TRUE(failures.empty());
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& e : fs::recursive_directory_iterator(scratch_ / "out")) ++count;
    EXPECT_EQ(count, files.size());
    for (const auto& [name, content] : files) EXPECT_EQ(ReadAll(scratch_ / ("out/" + name)), content);
  }

  ScratchDir scratch_;
};

INSTANTIATE_TEST_SUITE_P(Password, QvaPack, ::testing::Values("", "pass word!"),
                         [](const auto& info) { return info.param.empty() ? "none" : "given"; });

// A read that fails part way -- in the main stream after several chunks
// went down the chain, or in a named stream after the whole main stream did
// -- takes the entry back out: the archive holds the entries before and
// after it, verifies clean, and the caller hears the read's code.
TEST_P(QvaPack, ReadErrorTakesTheWholeEntryBackOut) {
  const std::string big = RandomBytes(300000, 2);
  QvaPacker packer(kSmallPools);
  ASSERT_TRUE(packer.Open(archive(), archive() + ".temp", nullptr, GetParam()));
  ASSERT_TRUE(packer.Start());
  auto& builder = packer.Builder();
  EXPECT_TRUE(builder.AddEntry(EntryOf("before.txt", {{"", Failing("before", 99)}})));
  EXPECT_FALSE(builder.AddEntry(EntryOf("main.bin", {{"", Failing(big, 250000)}})));
  EXPECT_EQ(plat::GetLastError(), plat::ERROR_IO_DEVICE);
  EXPECT_FALSE(builder.AddEntry(
      EntryOf("named.bin", {{"", Failing(big, big.size() + 1)}, {":s:$DATA", Failing("abc", 1)}})));
  EXPECT_EQ(plat::GetLastError(), plat::ERROR_IO_DEVICE);
  EXPECT_TRUE(builder.AddEntry(EntryOf("after.txt", {{"", Failing("after", 99)}})));
  ASSERT_TRUE(packer.Finish()) << plat::GetLastError();
  packer.Stop();
  const auto errors = builder.Errors();
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0].item->source_path, "/source/main.bin");
  EXPECT_EQ(errors[0].code, plat::ERROR_IO_DEVICE);
  EXPECT_EQ(errors[1].item->stream_name, ":s:$DATA");
  EXPECT_EQ(builder.FileCount(), 2u);
  packer.Close(false);

  const auto listed = ListArchive(archive());
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[1].name, "after.txt");
  EXPECT_EQ(listed[1].record.marker_offset, listed[0].streams[0].record.data_offset + 8 +
                                                 kiln::qva::StoredDataSize(listed[0].streams[0].record));
  ExpectRestores({{"before.txt", "before"}, {"after.txt", "after"}});
}

// Streams longer than the deflater gathers in one piece are compressed in
// parts on several threads: they restore whole (through the cipher too), and
// one whose read fails after parts went down the chain is taken back out.
TEST_P(QvaPack, LongStreamsComeBackWholeOrNotAtAll) {
  std::string text;
  for (int line = 0; text.size() < (6u << 20); ++line) text += "line " + std::to_string(line) + " of a long text\n";
  const std::string long_stream = text + RandomBytes(3 << 20, 4) + text.substr(0, 500000);
  QvaPacker packer(kSmallPools);
  ASSERT_TRUE(packer.Open(archive(), archive() + ".temp", nullptr, GetParam()));
  ASSERT_TRUE(packer.Start());
  auto& builder = packer.Builder();
  EXPECT_TRUE(builder.AddEntry(EntryOf("long.bin", {{"", Failing(long_stream, long_stream.size() + 1)}})));
  EXPECT_FALSE(builder.AddEntry(EntryOf("cut.bin", {{"", Failing(long_stream, 9 << 20)}})));
  EXPECT_EQ(plat::GetLastError(), plat::ERROR_IO_DEVICE);
  EXPECT_TRUE(builder.AddEntry(EntryOf("after.txt", {{"", Failing("after", 99)}})));
  ASSERT_TRUE(packer.Finish()) << plat::GetLastError();
  packer.Stop();
  packer.Close(false);
  ExpectRestores({{"long.bin", long_stream}, {"after.txt", "after"}});
}

// Sources that cannot be opened add nothing and are reported with the
// system's code (missing: 2; a FIFO, which has no content to back up: 1920);
// a name no reader would accept, or would read as another name ("a\\b"
// as "a/b"), is refused with 123.
TEST_P(QvaPack, UnreadableSourcesAndUnsafeNamesAddNothing) {
  WriteAll(scratch_ / "ok.txt", "ok");
  ASSERT_EQ(mkfifo((scratch_ / "fifo").c_str(), 0600), 0);
  QvaPacker packer(kSmallPools);
  ASSERT_TRUE(packer.Open(archive(), archive() + ".temp", nullptr, GetParam()));
  ASSERT_TRUE(packer.Start());
  struct Case {
    std::string path, name;
    std::uint32_t code;
  };
  for (const Case& c : {Case{scratch_ / "missing", "missing", plat::ERROR_FILE_NOT_FOUND},
                        Case{scratch_ / "fifo", "fifo", plat::ERROR_CANT_ACCESS_FILE},
                        Case{scratch_ / "ok.txt", "a/../ok.txt", plat::ERROR_INVALID_NAME},
                        Case{scratch_ / "ok.txt", "/ok.txt", plat::ERROR_INVALID_NAME},
                        Case{scratch_ / "ok.txt", "a\\ok.txt", plat::ERROR_INVALID_NAME}}) {
    EXPECT_FALSE(packer.AddFile(c.path, c.name, true)) << c.name;
    EXPECT_EQ(plat::GetLastError(), c.code) << c.name;
  }
  EXPECT_TRUE(packer.AddFile(scratch_ / "ok.txt", "ok.txt", true));
  ASSERT_TRUE(packer.Finish());
  packer.Stop();
  packer.Close(false);
  EXPECT_FALSE(fs::exists(archive() + ".temp"));
  ExpectRestores({{"ok.txt", "ok"}});
}

// The archive's disk fills up: the run fails with the disk-full code --
// from AddFile once the writer has met it, else from Finish -- and closing
// it as failed deletes the archive and its temporary file.
TEST_P(QvaPack, FullArchiveDiskFailsTheRun) {
  ScratchMount disk(scratch_ / "small", "tmpfs", "size=1M");
  ORVTEST_REQUIRE_MOUNT(disk);
  WriteAll(scratch_ / "big.bin", RandomBytes(3 * 1024 * 1024, 4));
  const std::string small_archive = disk.path() + "/a.qva";
  QvaPacker packer(kSmallPools);
  ASSERT_TRUE(packer.Open(small_archive, small_archive + ".temp", nullptr, GetParam()));
  ASSERT_TRUE(packer.Start());
  bool added = true;
  for (int i = 0; i < 3 && added; ++i) {
    added = packer.AddFile(scratch_ / "big.bin", "big" + std::to_string(i), true);
  }
  const bool finished = added && packer.Finish();
  EXPECT_FALSE(finished);
  EXPECT_EQ(plat::GetLastError(), plat::ERROR_DISK_FULL);
  packer.Stop();
  packer.Close(true);
  EXPECT_TRUE(fs::is_empty(disk.path()));
}

}  // namespace
}  // namespace orvtest
