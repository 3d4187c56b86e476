/*
 * Tests named streams on a file through the IStream interface: creating and writing a stream in
 * pieces, reading it back, seeking and stat, listing, refused names, missing streams or files, and
 * size limits. The tests also cover file systems that hold only small streams or none at all.
 * WriteStream and ReadStream are the shared helpers. Each goes from a raw IStream pointer to
 * ComPtr::Adopt so that the stream is released when the helper returns. The fixture writes nine
 * bytes of main data before every test, and the expected sizes and counts below depend on that.
 */
#include <sys/xattr.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/fs/file_info.h"
#include "platform/fs/named_streams.h"
#include "platform/fs/volume.h"
#include "support/scratch_dir.h"
#include "support/scratch_mount.h"

namespace plat::fs {
namespace {

using orvtest::ScratchDir;
using orvtest::WriteAll;

// Writes `content` as the named stream in pieces of `piece` bytes.
HRESULT WriteStream(const std::string& path, const std::string& name, const std::string& content,
                    std::size_t piece = 4096) {
  IStream* raw = nullptr;
  // A failed create gives E_FAIL, and the caller then reads GetLastError for the actual cause.
  if (!CreateNamedStream(path, name, &raw)) return E_FAIL;
  const auto stream = ComPtr<IStream>::Adopt(raw);
  // For example, 34 bytes with piece 5 makes seven writes: six of 5 bytes and a last one of 4.
  for (std::size_t at = 0; at < content.size(); at += piece) {
    const auto size = static_cast<std::uint32_t>(std::min(piece, content.size() - at));
    std::uint32_t written = 0;
    // The first failing write's HRESULT is returned and the rest of the content is not written.
    // The written count is not compared with the size.
    if (const HRESULT hr = stream->Write(content.data() + at, size, &written); FAILED(hr)) return hr;
  }
  return S_OK;
}

std::string ReadStream(const std::string& path, const std::string& name) {
  IStream* raw = nullptr;
  if (!OpenNamedStream(path, name, &raw)) return "<failed>";
  const auto stream = ComPtr<IStream>::Adopt(raw);
  // The buffer is one byte larger than the largest stream, so a stream holding too much would come
  // back longer than expected instead of being cut to fit.
  std::string content(kMaxNamedStreamSize + 1, '\0');
  std::uint32_t read = 0;
  // One Read call is made and its HRESULT is not checked. Only the count it reports trims the
  // result.
  stream->Read(content.data(), static_cast<std::uint32_t>(content.size()), &read);
  content.resize(read);
  return content;
}

class NamedStreamsTest : public ::testing::Test {
 protected:
  ScratchDir dir;
  // dir is declared before file, so dir is constructed first and file can be built from its path.
  std::string file = dir / "file";
  void SetUp() override { WriteAll(file, "main data"); }
};

TEST_F(NamedStreamsTest, ListingGivesTheMainStreamFirstAndLeavesOurMarksOut) {
  ASSERT_EQ(WriteStream(file, ":first:$DATA", "1"), S_OK);
  // This name is written without a type, but the listing below gives it back as ":second:$DATA".
  ASSERT_EQ(WriteStream(file, ":second", "22"), S_OK);
  ASSERT_TRUE(SetFileAttributes(file, FILE_ATTRIBUTE_NORMAL));  // writes the archive mark
  std::vector<StreamInfo> streams;
  ASSERT_TRUE(ListStreams(file, streams));
  // There are three entries: the main stream and the two named ones. The mark written by
  // SetFileAttributes is not among them.
  ASSERT_EQ(streams.size(), 3u);
  // The main stream has an empty name and is listed first. Its size of 9 is the length of "main
  // data". The named streams come in no fixed order, so they are compared as a set.
  EXPECT_EQ(streams[0].name, "");
  EXPECT_EQ(streams[0].size, 9u);
  std::set<std::string> named = {streams[1].name, streams[2].name};
  EXPECT_EQ(named, (std::set<std::string>{":first:$DATA", ":second:$DATA"}));

  // An open file lists its named streams alone, the same ones.
  ScopedHandle open(CreateFile(file, Access::Read, Share::ReadWrite, nullptr,
                               Disposition::OpenExisting));
  std::vector<StreamInfo> of_open;
  ASSERT_TRUE(ListNamedStreams(open.Get(), of_open));
  ASSERT_EQ(of_open.size(), 2u);
  EXPECT_EQ((std::set<std::string>{of_open[0].name, of_open[1].name}), named);
  // 1 + 2 = 3 bytes, the sizes of "1" and "22".
  EXPECT_EQ(of_open[0].size + of_open[1].size, 3u);

  WriteAll(dir / "folder/x", "");
  streams.clear();
  ASSERT_TRUE(ListStreams(dir / "folder", streams));
  EXPECT_TRUE(streams.empty()) << "a folder has no main stream";
  EXPECT_FALSE(ListStreams(dir / "missing", streams));
  // A missing path fails with ERROR_FILE_NOT_FOUND, not with an empty list.
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(NamedStreamsTest, RoundTripThroughIStreamWithSeekAndStat) {
  const std::string content = "stream body with a colon: and more";
  ASSERT_EQ(WriteStream(file, ":body:$DATA", content, 5), S_OK);
  EXPECT_EQ(ReadStream(file, ":body:$DATA"), content);

  IStream* raw = nullptr;
  // The stream is opened by its short name ":body" and finds the data written as ":body:$DATA".
  ASSERT_TRUE(OpenNamedStream(file, ":body", &raw));
  const auto stream = ComPtr<IStream>::Adopt(raw);
  std::uint64_t position = 0;
  // Five bytes back from the end of the 34-byte body is position 29.
  ASSERT_EQ(stream->Seek(-5, STREAM_SEEK_END, &position), S_OK);
  EXPECT_EQ(position, content.size() - 5);
  // An origin value outside the defined seek origins is refused with E_FAIL.
  EXPECT_EQ(stream->Seek(0, 3, &position), E_FAIL);
  STATSTG stat;
  ASSERT_EQ(stream->Stat(&stat, STATFLAG_DEFAULT), S_OK);
  EXPECT_EQ(stat.cbSize, content.size());
  EXPECT_EQ(stat.type, STGTY_STREAM);
  EXPECT_EQ(stream->Write("x", 1, nullptr), E_ACCESSDENIED) << "opened for reading only";
  void* other = nullptr;
  EXPECT_EQ(stream->QueryInterface(InterfaceId::SequentialStream, &other), E_NOINTERFACE);
}

TEST_F(NamedStreamsTest, BadNamesAreRefusedWithInvalidName) {
  // These names must be refused: empty, a bare colon, no leading colon, an empty stream name, one
  // reserved name, an embedded NUL and a name of 301 characters.
  const std::string names[] = {"", ":", "plain", "::$DATA", ":orvandel.archive:$DATA",
                               std::string(":a\0b", 4), std::string(1, ':').append(300, 'n')};
  for (const std::string& name : names) {
    IStream* stream = nullptr;
    EXPECT_FALSE(CreateNamedStream(file, name, &stream)) << name;
    EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME) << name;
    // The out pointer is left null on refusal.
    EXPECT_EQ(stream, nullptr);
  }
}

TEST_F(NamedStreamsTest, MissingStreamOrFileIsNotFound) {
  IStream* stream = nullptr;
  EXPECT_FALSE(OpenNamedStream(file, ":absent:$DATA", &stream));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(CreateNamedStream(dir / "missing", ":s:$DATA", &stream));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(NamedStreamsTest, AStreamBeyondWhatAnyFileSystemHoldsFailsAndIsRemoved) {
  const std::string big(kMaxNamedStreamSize + 1, 'b');
  // One byte over kMaxNamedStreamSize fails as a whole, with ERROR_EA_TABLE_FULL.
  EXPECT_EQ(WriteStream(file, ":big:$DATA", big, 32768), E_FAIL);
  EXPECT_EQ(GetLastError(), ERROR_EA_TABLE_FULL);
  std::vector<StreamInfo> streams;
  ASSERT_TRUE(ListStreams(file, streams));
  // Only the main stream is listed afterwards.
  EXPECT_EQ(streams.size(), 1u) << "no part of a failed stream stays";
}

TEST_F(NamedStreamsTest, AStreamLargerThanExt4AllowsFailsClearly) {
  VolumeInformation volume;
  ASSERT_TRUE(GetVolumeInformation(file, volume));
  // The sizes below only hold for ext4, so any other scratch file system skips the test.
  if (volume.fileSystemName != "ext4") GTEST_SKIP() << "scratch folder is on " << volume.fileSystemName;
  const std::string fits(2000, 'f');
  ASSERT_EQ(WriteStream(file, ":fits:$DATA", fits), S_OK);
  // 2000 bytes fit, but 8000 bytes written in 1000-byte pieces fail.
  EXPECT_EQ(WriteStream(file, ":large:$DATA", std::string(8000, 'l'), 1000), E_FAIL);
  EXPECT_EQ(GetLastError(), ERROR_EA_TABLE_FULL);
  EXPECT_EQ(ReadStream(file, ":fits:$DATA"), fits) << "earlier streams are untouched";
  std::string value;
  // After the failure the large stream cannot be read at all.
  EXPECT_FALSE(ReadNamedStream(file, ":large:$DATA", value));
}

TEST(NamedStreamsOnTmpfs, HoldUpTo64KiB) {
  ScratchDir dir;
  orvtest::ScratchMount tmpfs(dir / "tmpfs", "tmpfs", "size=4m");
  ORVTEST_REQUIRE_MOUNT(tmpfs);
  WriteAll(tmpfs / "file", "x");
  std::string content(kMaxNamedStreamSize, '\0');
  // The values cycle every 251 bytes, which divides no power-of-two piece size, so a chunk put in
  // the wrong place would not compare equal.
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i % 251);
  ASSERT_EQ(WriteStream(tmpfs / "file", ":whole:$DATA", content, 65536), S_OK);
  // EXPECT_TRUE is used instead of EXPECT_EQ, so gtest does not print both large strings when they
  // differ.
  EXPECT_TRUE(ReadStream(tmpfs / "file", ":whole:$DATA") == content);
}

TEST(NamedStreamsOnRamfs, AFileSystemWithoutXattrsRefusesStreamsClearly) {
  ScratchDir dir;
  orvtest::ScratchMount ramfs(dir / "ramfs", "ramfs");
  ORVTEST_REQUIRE_MOUNT(ramfs);
  WriteAll(ramfs / "file", "x");
  IStream* stream = nullptr;
  EXPECT_FALSE(CreateNamedStream(ramfs / "file", ":s:$DATA", &stream));
  EXPECT_EQ(GetLastError(), ERROR_EA_NOT_SUPPORTED);
  std::vector<StreamInfo> streams;
  ASSERT_TRUE(ListStreams(ramfs / "file", streams));
  EXPECT_EQ(streams.size(), 1u) << "the main stream is still listed";
  // On ramfs the attributes cannot be changed, and the file reads back as archive only.
  EXPECT_FALSE(SetFileAttributes(ramfs / "file", FILE_ATTRIBUTE_NORMAL))
      << "the archive attribute cannot be cleared there";
  EXPECT_EQ(GetFileAttributes(ramfs / "file"), FILE_ATTRIBUTE_ARCHIVE);
}

}  // namespace
}  // namespace plat::fs
