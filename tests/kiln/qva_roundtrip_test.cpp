// QVA archives written by the pack pipeline and read back by the unpack
// pipeline: contents, folders, empty files, named streams, Japanese names,
// times, the stored layout, and damage found by the CRC check.

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kiln/qva/pack/qva_packer.h"
#include "kiln/qva/unpack/qva_unpacker.h"
#include "platform/fs/file_info.h"
#include "platform/fs/named_streams.h"
#include "support/qva_archives.h"
#include "support/scratch_dir.h"

namespace orvtest {
namespace {

namespace fs = std::filesystem;
using kiln::qva::unpack::ExtractArchive;
using kiln::qva::unpack::QvaUnpackFailure;
using kiln::qva::unpack::VerifyArchive;

constexpr plat::FILETIME kOldTime = plat::FileTimeFromUnix(1234567890, 500000000);

void WriteStream(const std::string& path, const std::string& name, const std::string& value) {
  plat::ComPtr<plat::IStream> stream;
  ASSERT_TRUE(plat::fs::CreateNamedStream(path, name, stream.Receive())) << plat::GetLastError();
  ASSERT_EQ(stream->Write(value.data(), static_cast<std::uint32_t>(value.size()), nullptr),
            plat::S_OK);
}

std::string ReadStream(const std::string& path, const std::string& name) {
  std::string value;
  return plat::fs::ReadNamedStream(path, name, value) ? value : "<missing>";
}

plat::FILETIME LastWriteTime(const std::string& path) {
  plat::fs::FileEntry data;
  EXPECT_TRUE(plat::fs::GetFileEntry(path, data)) << path;
  return data.last_write_time;
}

// A source tree with every kind of entry, packed and restored per test; the
// parameter is the password ("" = none).
class QvaRoundTrip : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    WriteAll(src("top/empty.txt"), "");
    WriteAll(src("top/text.txt"), std::string(200000, 'x') + "end");
    WriteAll(src("top/sub/random.bin"), RandomBytes(300000, 1));
    WriteAll(src("top/日本語フォルダ/ファイル名.txt"), "こんにちは");
    fs::create_directories(src("top/empty folder"));
    WriteStream(src("top/text.txt"), ":author:$DATA", "someone");
    WriteStream(src("top/text.txt"), ":tag:$DATA", "");
    plat::fs::SetFileTime(src("top/sub/random.bin"), nullptr, &kOldTime, &kOldTime);
  }

  std::string src(const std::string& relative) { return scratch_ / ("src/" + relative); }
  std::string out(const std::string& relative) { return scratch_ / ("out/" + relative); }
  std::string archive() { return scratch_ / "backup.qva"; }

  // Entries as the folder job adds them: folders first, names below "top".
  std::vector<PackSource> Sources() {
    std::vector<PackSource> sources;
    for (const char* name : {"top", "top/empty.txt", "top/text.txt", "top/sub", "top/sub/random.bin",
                             "top/日本語フォルダ", "top/日本語フォルダ/ファイル名.txt",
                             "top/empty folder"}) {
      sources.push_back({src(name), name, true});
    }
    return sources;
  }

  void Pack() { ASSERT_TRUE(PackSources(archive(), GetParam(), Sources())) << plat::GetLastError(); }

  std::vector<QvaUnpackFailure> Extract(bool include_streams = true) {
    fs::create_directories(out(""));
    std::vector<QvaUnpackFailure> failures;
    EXPECT_TRUE(ExtractArchive(archive(), GetParam(), out(""), include_streams, failures,
                               kSmallPools))
        << plat::GetLastError();
    return failures;
  }

  ScratchDir scratch_;
};

INSTANTIATE_TEST_SUITE_P(Password, QvaRoundTrip, ::testing::Values("", "pass word!"),
                         [](const auto& info) { return info.param.empty() ? "none" : "given"; });

TEST_P(QvaRoundTrip, RestoresEveryEntryWithItsContentAndTimes) {
  Pack();
  EXPECT_TRUE(Extract().empty());
  for (const char* file : {"top/empty.txt", "top/text.txt", "top/sub/random.bin",
                           "top/日本語フォルダ/ファイル名.txt"}) {
    EXPECT_TRUE(fs::is_regular_file(out(file))) << file;
    EXPECT_EQ(ReadAll(out(file)), ReadAll(src(file))) << file;
  }
  EXPECT_TRUE(fs::is_directory(out("top/empty folder")));
  EXPECT_EQ(LastWriteTime(out("top/sub/random.bin")), kOldTime);
  EXPECT_EQ(ReadStream(out("top/text.txt"), ":author:$DATA"), "someone");
  EXPECT_EQ(ReadStream(out("top/text.txt"), ":tag:$DATA"), "");
  // Nothing but the entries: no temporary file is left beside them.
  int count = 0;
  for ([[maybe_unused]] const auto& e : fs::recursive_directory_iterator(out(""))) ++count;
  EXPECT_EQ(count, 8);
}

TEST_P(QvaRoundTrip, NamedStreamsAreLeftOutWhenNotAsked) {
  Pack();
  EXPECT_TRUE(Extract(false).empty());
  EXPECT_EQ(ReadAll(out("top/text.txt")), ReadAll(src("top/text.txt")));
  std::vector<plat::fs::StreamInfo> streams;
  ASSERT_TRUE(plat::fs::ListStreams(out("top/text.txt"), streams));
  EXPECT_EQ(streams.size(), 1u);
}

// The index as a listing shows it: one record per entry in the order added,
// "\" in names, the stream records of the format's rules.
TEST_P(QvaRoundTrip, IndexDescribesEveryEntryAndStream) {
  Pack();
  const bool encrypted = !GetParam().empty();
  const auto listed = ListArchive(archive());
  ASSERT_EQ(listed.size(), 8u);
  EXPECT_EQ(listed[0].name, "top");
  EXPECT_EQ(listed[6].name, "top\\日本語フォルダ\\ファイル名.txt");
  for (const ListedEntry& entry : listed) {
    ASSERT_FALSE(entry.streams.empty()) << entry.name;
    EXPECT_EQ(entry.streams.size(), entry.record.stream_count);
    if (entry.record.IsFolder()) {
      ASSERT_EQ(entry.streams.size(), 1u);
      const auto& r = entry.streams[0].record;
      EXPECT_EQ(r.flags, 0) << entry.name;
      EXPECT_EQ(r.uncompressed_size + r.compressed_size + r.stored_size, 0u);
      continue;
    }
    for (const ListedStream& stream : entry.streams) {
      const auto& r = stream.record;
      EXPECT_TRUE(r.IsCompressed());
      EXPECT_EQ(r.IsEncrypted(), encrypted);
      if (encrypted) {
        EXPECT_EQ(r.stored_size % 8, 0u) << entry.name << stream.name;
        EXPECT_GE(r.stored_size, r.compressed_size);
        EXPECT_LT(r.stored_size - r.compressed_size, 8u);
      } else {
        EXPECT_EQ(r.stored_size, 0u);
      }
    }
  }
  const ListedEntry& text = listed[2];
  ASSERT_EQ(text.streams.size(), 3u);
  EXPECT_EQ(text.streams[0].name, "");
  EXPECT_EQ(text.streams[0].record.uncompressed_size, 200003u);
  EXPECT_EQ(text.streams[1].name.substr(0, 1), ":");
  const ListedEntry& empty = listed[1];
  EXPECT_EQ(empty.streams[0].record.crc32, 0u);
  EXPECT_EQ(empty.streams[0].record.uncompressed_size, 0u);
  EXPECT_EQ(empty.streams[0].record.compressed_size, 2u);  // an empty final block
  EXPECT_EQ(empty.streams[0].record.stored_size, encrypted ? 8u : 0u);
}

// One changed byte inside a file's stored data: that file alone fails its
// check with 13 (and is not left at its name); the others come back whole.
TEST_P(QvaRoundTrip, ChangedByteFailsOnlyThatFile) {
  Pack();
  const auto listed = ListArchive(archive());
  const ListedStream& random = listed[4].streams[0];
  ASSERT_EQ(listed[4].name, "top\\sub\\random.bin");
  std::string bytes = ReadAll(archive());
  // Random content is stored verbatim inside deflate's stored blocks, so a
  // byte in the middle changes content, not structure.
  bytes[random.record.data_offset + 8 + 150000] ^= 0x5A;
  WriteAll(archive(), bytes);

  const std::vector<std::pair<std::string, std::uint32_t>> expected = {
      {"top\\sub\\random.bin", plat::ERROR_INVALID_DATA}};
  EXPECT_EQ(Named(Extract()), expected);
  EXPECT_FALSE(fs::exists(out("top/sub/random.bin")));
  EXPECT_EQ(ReadAll(out("top/text.txt")), ReadAll(src("top/text.txt")));
  EXPECT_EQ(ReadAll(out("top/日本語フォルダ/ファイル名.txt")), "こんにちは");

  std::vector<QvaUnpackFailure> verified;
  EXPECT_TRUE(VerifyArchive(archive(), GetParam(), verified, kSmallPools));
  EXPECT_EQ(Named(verified), expected);
}

TEST_P(QvaRoundTrip, VerifyOfAnIntactArchiveFindsNothingAndWritesNothing) {
  Pack();
  std::vector<QvaUnpackFailure> failures;
  EXPECT_TRUE(VerifyArchive(archive(), GetParam(), failures, kSmallPools));
  EXPECT_TRUE(failures.empty());
  EXPECT_FALSE(fs::exists(out("")));
}

TEST_P(QvaRoundTrip, RestoreReplacesExistingFiles) {
  Pack();
  WriteAll(out("top/text.txt"), "old content that is longer than nothing");
  WriteAll(out("top/empty.txt"), "not empty yet");
  EXPECT_TRUE(Extract().empty());
  EXPECT_EQ(ReadAll(out("top/text.txt")), ReadAll(src("top/text.txt")));
  EXPECT_EQ(ReadAll(out("top/empty.txt")), "");
}

// The callback sees every stream in index order; it can pass a stream over
// (proceed), have Extract wait for the chain after it (wait), or end the
// walk -- here at the first named stream of a file whose main stream it
// took, which is restored all the same.
struct Offers {
  std::string folder;
  std::vector<std::string> names;
  std::vector<std::uint64_t> numbers;
  static int Callback(kiln::qva::unpack::QvaReader* reader, const std::string& name,
                      std::uint64_t number, std::uint64_t count, const kiln::qva::QvaFileRecord&,
                      const kiln::qva::QvaStreamRecord& stream, void* context, bool* proceed,
                      bool* wait) {
    auto* self = static_cast<Offers*>(context);
    EXPECT_EQ(count, 8u);
    EXPECT_TRUE(reader->IsRunning());
    self->names.push_back(name);
    self->numbers.push_back(number);
    // The folder entry was queued with wait set: it is made by now.
    if (number > 0) {
      EXPECT_TRUE(fs::is_directory(self->folder + "/top"));
    }
    *proceed = name != "top\\empty.txt";
    *wait = true;
    return stream.name_length == 0;
  }
};

TEST_P(QvaRoundTrip, CallbackChoosesWhatIsRestoredAndCanEndTheWalk) {
  Pack();
  fs::create_directories(out(""));
  kiln::qva::unpack::QvaUnpacker unpacker(kSmallPools);
  auto& reader = unpacker.Reader();
  ASSERT_TRUE(unpacker.Prepare() && reader.Start());
  ASSERT_TRUE(reader.OpenArchive(archive(), nullptr, GetParam()));
  EXPECT_EQ(reader.FileCount(), 8u);
  EXPECT_EQ(reader.StreamCount(), 10u);
  Offers offers;
  offers.folder = out("");
  EXPECT_TRUE(reader.Extract(out(""), Offers::Callback, &offers, true));
  reader.Finish();
  reader.Stop();
  EXPECT_TRUE(unpacker.Failures().empty());
  reader.Cleanup();
  ASSERT_EQ(offers.names.size(), 4u);
  EXPECT_EQ(offers.names[2], "top\\text.txt");
  EXPECT_EQ(offers.names[3].rfind("top\\text.txt:", 0), 0u);
  EXPECT_EQ(offers.numbers, (std::vector<std::uint64_t>{0, 1, 2, 2}));
  EXPECT_FALSE(fs::exists(out("top/empty.txt")));
  EXPECT_EQ(ReadAll(out("top/text.txt")), ReadAll(src("top/text.txt")));
  std::vector<plat::fs::StreamInfo> streams;
  ASSERT_TRUE(plat::fs::ListStreams(out("top/text.txt"), streams));
  EXPECT_EQ(streams.size(), 1u);
  EXPECT_FALSE(fs::exists(out("top/sub")));
}

TEST(QvaPassword, WrongOrMissingPasswordIsRefusedBeforeAnythingIsMade) {
  ScratchDir scratch;
  WriteAll(scratch / "a.txt", "a");
  struct Case {
    std::string packed, given;
  };
  for (const Case& c : {Case{"secret", ""}, Case{"secret", "Secret"}, Case{"", "secret"}}) {
    const std::string archive = scratch / "a.qva";
    ASSERT_TRUE(PackSources(archive, c.packed, {{scratch / "a.txt", "a.txt", true}}));
    std::vector<QvaUnpackFailure> failures;
    fs::create_directories(scratch / "out");
    EXPECT_FALSE(ExtractArchive(archive, c.given, scratch / "out", true, failures));
    EXPECT_EQ(plat::GetLastError(), plat::ERROR_WRONG_PASSWORD_QVA) << c.packed << "/" << c.given;
    EXPECT_TRUE(fs::is_empty(scratch / "out"));
  }
}

// The bytes at the offsets the format fixes, for a folder and a small file.
TEST(QvaLayout, MarkersRecordsAndTrailerSitWhereTheFormatSaysTheyDo) {
  ScratchDir scratch;
  WriteAll(scratch / "d/x.txt", "hello");
  const std::string archive = scratch / "a.qva";
  ASSERT_TRUE(PackSources(archive, "", {{scratch / "d", "d/", true}, {scratch / "d/x.txt", "d/x.txt", true}}));
  const std::string b = ReadAll(archive);
  auto u16 = [&](std::size_t at) { return std::uint16_t(std::uint8_t(b[at]) | std::uint8_t(b[at + 1]) << 8); };
  auto u32 = [&](std::size_t at) { return std::uint32_t(u16(at)) | std::uint32_t(u16(at + 2)) << 16; };
  auto u64 = [&](std::size_t at) { return std::uint64_t(u32(at)) | std::uint64_t(u32(at + 4)) << 32; };

  // Data area: folder = file marker + data marker; file = both + deflate.
  EXPECT_EQ(b.substr(0, 8), std::string("QVA\x01\0\0\0\0", 8));
  EXPECT_EQ(b.substr(8, 8), std::string("QVA\x02\0\0\0\0", 8));
  EXPECT_EQ(b.substr(16, 8), std::string("QVA\x01\0\0\0\0", 8));
  EXPECT_EQ(b.substr(24, 8), std::string("QVA\x02\0\0\0\0", 8));
  const std::string deflated = Deflate("hello");
  EXPECT_EQ(b.substr(32, deflated.size()), deflated);
  const std::size_t index = 32 + deflated.size();

  const std::size_t trailer = b.size() - 36;
  EXPECT_EQ(u32(trailer), 0x05415651u);
  EXPECT_EQ(u16(trailer + 4), 0x0100);
  EXPECT_EQ(u64(trailer + 8), index);
  EXPECT_EQ(u32(trailer + 16), 0u);
  EXPECT_EQ(u64(trailer + 20), 2u);
  EXPECT_EQ(u64(trailer + 28), 2u);

  // Folder record "d" (the trailing separator dropped) and its stream.
  EXPECT_EQ(u32(index), 0x03415651u);
  EXPECT_EQ(u16(index + 4), 1);
  EXPECT_EQ(u16(index + 6), 1);
  EXPECT_EQ(u64(index + 8), 0u);
  EXPECT_EQ(u16(index + 16), 1);
  EXPECT_EQ(u32(index + 20) & 0x10, 0x10u);
  EXPECT_EQ(b.substr(index + 48, 1), "d");
  const std::size_t folder_stream = index + 49;
  EXPECT_EQ(u32(folder_stream), 0x04415651u);
  EXPECT_EQ(u16(folder_stream + 4), 0);
  EXPECT_EQ(u64(folder_stream + 40), 8u);
  // File record "d\x.txt" and its compressed stream.
  const std::size_t file = folder_stream + 48;
  EXPECT_EQ(u16(file + 4), 0);
  EXPECT_EQ(u64(file + 8), 16u);
  EXPECT_EQ(b.substr(file + 48, 7), "d\\x.txt");
  const std::size_t stream = file + 55;
  EXPECT_EQ(u16(stream + 4), 1);
  EXPECT_EQ(u16(stream + 6), 0);
  EXPECT_EQ(u32(stream + 8), 0x3610A686u);  // CRC-32 of "hello"
  EXPECT_EQ(u64(stream + 16), 5u);
  EXPECT_EQ(u64(stream + 24), deflated.size());
  EXPECT_EQ(u64(stream + 32), 0u);
  EXPECT_EQ(u64(stream + 40), 24u);
  EXPECT_EQ(stream + 48, trailer);
}

}  // namespace
}  // namespace orvtest
