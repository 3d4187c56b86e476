// The lazy file stream: what it reads, when it holds a descriptor, and how
// it fails when its file goes away or is replaced.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "platform/fs/file_info.h"
#include "platform/fs/lazy_file_stream.h"
#include "support/scratch_dir.h"

namespace plat::fs {
namespace {

using orvtest::ScratchDir;
using orvtest::WriteAll;

// Counts the entries of /proc/self/fd, the process's open descriptors. The iterator's own
// descriptor is counted in every call alike, so differences between calls show the stream's
// descriptor.
std::size_t OpenDescriptors() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

// The result is trimmed to the count the stream reports, so a failed read that reports 0 gives "".
std::string ReadPiece(IStream* stream, std::uint32_t bytes, HRESULT expected = S_OK) {
  std::string piece(bytes, '\0');
  std::uint32_t got = 0;
  EXPECT_EQ(stream->Read(piece.data(), bytes, &got), expected);
  piece.resize(got);
  return piece;
}

class LazyFileStreamTest : public testing::Test {
 protected:
  ScratchDir dir;
  std::string path = dir / "file.bin";
  ComPtr<IStream> stream;
};

TEST_F(LazyFileStreamTest, HoldsADescriptorOnlyBetweenTheFirstReadAndTheEnd) {
  WriteAll(path, "0123456789");
  const std::size_t before = OpenDescriptors();
  ASSERT_TRUE(OpenLazyFileStream(path, stream.Receive()));
  EXPECT_EQ(OpenDescriptors(), before);

  EXPECT_EQ(ReadPiece(stream.Get(), 4), "0123");
  EXPECT_EQ(OpenDescriptors(), before + 1);
  EXPECT_EQ(ReadPiece(stream.Get(), 6), "456789");  // reaches the size: closed
  EXPECT_EQ(OpenDescriptors(), before);

  // Seeking back opens the file again for the next read only.
  std::uint64_t position = 0;
  // Seeking 3 back from the end of the 10 bytes gives 7, and the seek alone opens nothing.
  ASSERT_EQ(stream->Seek(-3, STREAM_SEEK_END, &position), S_OK);
  EXPECT_EQ(position, 7u);
  EXPECT_EQ(OpenDescriptors(), before);
  // The read that reaches the end closes the descriptor within the same call.
  EXPECT_EQ(ReadPiece(stream.Get(), 100), "789");
  EXPECT_EQ(OpenDescriptors(), before);
  EXPECT_EQ(ReadPiece(stream.Get(), 100), "");
  // An empty read at the end succeeds, while a seek to before the start fails with E_FAIL.
  EXPECT_EQ(stream->Seek(-1, STREAM_SEEK_SET, nullptr), E_FAIL);
}

// Stat must give the size and times taken at open, 5000 bytes and the set time, even though the
// file was rewritten afterwards.
TEST_F(LazyFileStreamTest, StatGivesTheFileAsItWasWhenOpened) {
  WriteAll(path, std::string(5000, 'x'));
  const FILETIME written = 133'000'000'000'000'000;
  // The same value is given for the access and write times, in the Windows argument order.
  ASSERT_TRUE(SetFileTime(path, nullptr, &written, &written));
  ASSERT_TRUE(OpenLazyFileStream(path, stream.Receive()));
  WriteAll(path, "changed later");

  STATSTG stat;
  ASSERT_EQ(stream->Stat(&stat, STATFLAG_NONAME), S_OK);
  EXPECT_EQ(stat.type, STGTY_STREAM);
  EXPECT_EQ(stat.cbSize, 5000u);
  EXPECT_EQ(stat.mtime, written);
  EXPECT_EQ(stat.atime, written);
}

// Open checks the path at once: a missing file or a folder fails, sets the code and leaves the
// stream null.
TEST_F(LazyFileStreamTest, OpeningFailsAtOnceForWhatCannotBeRead) {
  const struct {
    std::string path;
    DWORD error;
  } cases[] = {
      {dir / "missing", ERROR_FILE_NOT_FOUND},
      {dir.path().string(), ERROR_ACCESS_DENIED},  // a folder has no data
  };
  for (const auto& c : cases) {
    // The code is cleared first, so the expected one can only come from this call.
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(OpenLazyFileStream(c.path, stream.Receive())) << c.path;
    EXPECT_EQ(GetLastError(), c.error) << c.path;
    EXPECT_FALSE(stream) << c.path;
  }
}

// The rename puts a different file under the name. The first read must see that this is not the
// file found at open, fail with E_FAIL, set ERROR_FILE_INVALID and return no bytes.
TEST_F(LazyFileStreamTest, AReplacedFileFailsTheReadInsteadOfGivingOtherData) {
  WriteAll(path, "first file");
  ASSERT_TRUE(OpenLazyFileStream(path, stream.Receive()));
  const std::string other = dir / "other";
  WriteAll(other, "other file");
  std::filesystem::rename(other, path);

  EXPECT_EQ(ReadPiece(stream.Get(), 10, E_FAIL), "");
  EXPECT_EQ(GetLastError(), ERROR_FILE_INVALID);
}

// A file that changes after it was opened, before or while it is read, is
// never given as a mix of two versions: the read that finds the change
// fails with 1006, whatever it read before.
TEST_F(LazyFileStreamTest, AFileChangedBeforeOrWhileItIsReadFailsWith1006) {
  const std::string original(10000, 'o');
  const struct {
    const char* name;
    std::uint32_t read_first;  // bytes read before the change
    std::function<void(const std::string&)> change;
  } cases[] = {
      {"written in place before", 0, [](const std::string& p) { WriteAll(p, std::string(10000, 'n')); }},
      {"written in place while", 4000,
       [](const std::string& p) {
         std::fstream file(p, std::ios::in | std::ios::out | std::ios::binary);
         // Overwrites three bytes at 9000, beyond the 4000 already read, keeping the size at
         // 10000, so the size alone cannot show this change.
         file.seekp(9000);
         file << "new";
       }},
      {"cut while", 4000, [](const std::string& p) { std::filesystem::resize_file(p, 6000); }},
      {"grown while", 4000, [](const std::string& p) { std::ofstream(p, std::ios::app) << "more"; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case rewrites the original 10000 bytes and opens a fresh stream, so no earlier change
    // carries over.
    WriteAll(path, original);
    ASSERT_TRUE(OpenLazyFileStream(path, stream.Receive()));
    if (c.read_first) {
      EXPECT_EQ(ReadPiece(stream.Get(), c.read_first), original.substr(0, c.read_first));
    }
    c.change(path);
    std::string rest(10000, '\0');
    std::uint32_t got = 0;
    // Cleared so that the ERROR_FILE_INVALID checked next comes from this read.
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(stream->Read(rest.data(), 10000, &got), E_FAIL);
    EXPECT_EQ(GetLastError(), ERROR_FILE_INVALID);
  }
  // Unchanged, it reads to its end and no further.
  WriteAll(path, original);
  ASSERT_TRUE(OpenLazyFileStream(path, stream.Receive()));
  // Asking for 20000 bytes gives exactly the 10000 written.
  EXPECT_EQ(ReadPiece(stream.Get(), 20000), original);
}

// A file removed after open fails the first read with the code an open would give,
// ERROR_FILE_NOT_FOUND.
TEST_F(LazyFileStreamTest, AVanishedFileFailsTheReadWithTheOpenError) {
  WriteAll(path, "soon gone");
  ASSERT_TRUE(OpenLazyFileStream(path, stream.Receive()));
  std::filesystem::remove(path);
  EXPECT_EQ(ReadPiece(stream.Get(), 4, E_FAIL), "");
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(LazyFileStreamTest, IsReadOnly) {
  WriteAll(path, "data");
  ASSERT_TRUE(OpenLazyFileStream(path, stream.Receive()));
  std::uint32_t written = 1;
  // Write and SetSize return E_ACCESSDENIED, Write sets the preset count of 1 to 0, and the file
  // keeps its data.
  EXPECT_EQ(stream->Write("x", 1, &written), E_ACCESSDENIED);
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(stream->SetSize(0), E_ACCESSDENIED);
  EXPECT_EQ(orvtest::ReadAll(path), "data");
}

}  // namespace
}  // namespace plat::fs
