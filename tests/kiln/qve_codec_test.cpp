/*
 * Exercises QveCodec's encode, decode, verify and wipe operations in a scratch folder, checking
 * the results against the independent reader and writer in qve_reference.h. Each test writes
 * source files (named streams go through the platform layer) and runs the codec through the
 * fixture's Encode and Decode helpers. It then checks the output bytes, the return code, the
 * platform's last error, and the sorted folder listing, which exposes any temporary file left
 * behind. The fixture's codec records every (done, total) progress call in progress_ and cancels
 * on the call whose running count equals cancel_at_call_. Tests therefore clear progress_ before
 * the call they measure or cancel.
 */
#include "kiln/qve/qve_codec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "kiln/stream/file_handle_stream.h"
#include "platform/base/error.h"
#include "platform/fs/file.h"
#include "platform/fs/file_info.h"
#include "platform/fs/named_streams.h"
#include "qve_reference.h"
#include "support/scratch_dir.h"
#include "support/special_files.h"

namespace orvtest {
namespace {

namespace ref = qveref;
using kiln::QveCodec;

// 1 << 20 is 1048576 bytes, so 4 * kMiB is the largest plain chunk size the chunk-layout cases
// expect.
constexpr std::size_t kMiB = 1 << 20;
const std::string kPassword = "correct horse";

// Text, random bytes and zeros in turn, so chunks compress unevenly.
std::string MixedContent(std::size_t size, unsigned seed = 1) {
  // Seeded, so a given seed yields the same bytes on every run; the chunk-layout cases pass the
  // size as the seed, so each size gets different content.
  std::mt19937 random(seed);
  std::string data;
  data.reserve(size);
  for (int part = 0; data.size() < size; ++part) {
    // Each part is 1 to 300000 bytes, cut to what is still missing, so the loop stops at exactly
    // `size`; for size 1 the single part is one text byte.
    const std::size_t length = std::min<std::size_t>(size - data.size(), 1 + random() % 300000);
    for (std::size_t i = 0; i < length; ++i) {
      switch (part % 3) {
        // The sentence is 43 characters plus the newline, 44 bytes in all, so i % 44 cycles
        // through it and never reaches the string's terminating zero.
        case 0: data += "the quick brown fox jumps over the lazy dog\n"[i % 44]; break;
        // The generator's 32-bit output is narrowed to one byte, giving data that deflate barely
        // shrinks.
        case 1: data += static_cast<char>(random()); break;
        default: data += '\0';
      }
    }
  }
  return data;
}

// Creates the named stream `name` on the existing file `path` and writes `value` into it.
void WriteStream(const std::string& path, const std::string& name, const std::string& value) {
  plat::IStream* raw = nullptr;
  // An ASSERT failure here returns from this helper only; the calling test carries on after it.
  ASSERT_TRUE(plat::fs::CreateNamedStream(path, name, &raw)) << plat::GetLastError();
  const auto stream = plat::ComPtr<plat::IStream>::Adopt(raw);
  std::uint32_t written = 0;
  ASSERT_EQ(stream->Write(value.data(), static_cast<std::uint32_t>(value.size()), &written),
            plat::S_OK);
}

class QveCodecTest : public ::testing::Test {
 protected:
  // The key is the password's bytes with length password.size(), so no terminating zero enters the
  // key.
  int Encode(const std::string& source, const std::string& destination,
             const std::string& password = kPassword) {
    return codec_.EncodeFile(source, destination, Bytes(password), password.size());
  }
  int Decode(const std::string& qve, const std::string& destination,
             const std::string& password = kPassword) {
    return codec_.DecodeFile(qve, destination, Bytes(password), password.size());
  }
  // The pointer is valid only while `text` lives; an empty string yields length 0, which
  // EmptyKeyIsRefused depends on.
  static const std::uint8_t* Bytes(const std::string& text) {
    return reinterpret_cast<const std::uint8_t*>(text.data());
  }
  // Names in the scratch folder, so that tests see temporary files left over.
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path()))
      names.push_back(entry.path().filename().string());
    // Sorted, so tests can compare against a fixed, alphabetically ordered vector.
    std::sort(names.begin(), names.end());
    return names;
  }

  ScratchDir dir_;
  // One (done, total) pair per progress call, in call order, accumulated until a test clears it.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> progress_;
  int cancel_at_call_ = 0;  // 0: never
  // The count compared is progress_.size() after the push, so it starts at 1; with cancel_at_call_
  // 2 the first call returns 1 and the second returns 0. A test that cancels must clear progress_
  // first, because the count carries over between codec calls.
  QveCodec codec_{[this](std::uint64_t done, std::uint64_t total) {
    progress_.emplace_back(done, total);
    return static_cast<int>(progress_.size()) == cancel_at_call_ ? 0 : 1;
  }};
};

// The encoder's output read by the reference reader: chunk layout per size
// as the format prescribes, and the decoder gives back the same bytes.
TEST_F(QveCodecTest, EncodesChunksAsTheFormatPrescribes) {
  struct Case {
    std::size_t size;
    // Expected plain sizes of the chunks, in file order.
    std::vector<std::uint32_t> chunks;
  };
  // 0 bytes gives no chunk at all; 4 MiB exactly fills one chunk; one byte more spills into a
  // second; 9 MiB + 123 gives two full chunks and a remainder of 9 MiB + 123 - 8 MiB = 1 MiB +
  // 123.
  const Case cases[] = {
      {0, {}},
      {1, {1}},
      {8, {8}},
      {4 * kMiB, {4 * kMiB}},
      {4 * kMiB + 1, {4 * kMiB, 1}},
      {9 * kMiB + 123, {4 * kMiB, 4 * kMiB, kMiB + 123}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    const std::string data = MixedContent(c.size, static_cast<unsigned>(c.size));
    // Every case overwrites the same source, QVE and decoded files.
    WriteAll(dir_ / "source", data);
    ASSERT_EQ(Encode(dir_ / "source", dir_ / "file.qve"), kiln::kQveSuccess);

    const std::string qve = ReadAll(dir_ / "file.qve");
    // The reference reader adds a test failure at any deviation from the format, independently of
    // the codec's own decoder.
    const auto streams = ref::Read(qve, kPassword);
    ASSERT_EQ(streams.size(), 1u);
    EXPECT_EQ(streams[0].name, "");
    // EXPECT_TRUE on == reports only that the comparison failed, without printing two
    // multi-megabyte values.
    EXPECT_TRUE(streams[0].data == data);
    std::vector<std::uint32_t> plain_sizes;
    // Only plain sizes are compared, because compressed sizes depend on the compressor.
    for (const auto& [compressed, plain] : streams[0].chunks) plain_sizes.push_back(plain);
    EXPECT_EQ(plain_sizes, c.chunks);

    ASSERT_EQ(Decode(dir_ / "file.qve", dir_ / "decoded"), kiln::kQveSuccess);
    EXPECT_TRUE(ReadAll(dir_ / "decoded") == data);
  }
}

TEST_F(QveCodecTest, EmptyStreamIsHeaderNameAndTerminatorOnly) {
  WriteAll(dir_ / "empty", "");
  ASSERT_EQ(Encode(dir_ / "empty", dir_ / "empty.qve"), kiln::kQveSuccess);
  // Every byte known: file header, stream header (name size 2, stored size
  // 4, uncompressed 0, MD5 of nothing), the terminator of the empty name,
  // the chunk terminator.
  const std::string expected = ref::FileHeader() + ref::StreamHeader(2, 4, 0, ref::Md5("")) +
                               std::string(2, '\0') + ref::U32(0);
  // Byte-exact comparison, so any extra field, padding or reordering fails the test.
  EXPECT_EQ(ReadAll(dir_ / "empty.qve"), expected);
  // Pins the reference MD5 to a fixed 16-byte digest, so the expected header above does not rest
  // on the reference alone.
  EXPECT_EQ(ref::Md5(""),
            std::string("\xd4\x1d\x8c\xd9\x8f\x00\xb2\x04\xe9\x80\x09\x98\xec\xf8\x42\x7e", 16));
}

TEST_F(QveCodecTest, DecodesWhatAnotherConformingWriterWrote) {
  // zlib instead of libdeflate, short chunks in the middle of a stream, a
  // named stream: all allowed by the format.
  const std::string main = MixedContent(100000, 7);
  // A chunk size of 33333 splits the 100000 bytes into 33333, 33333, 33333 and a last chunk of 1,
  // so the decoder must accept short chunks mid-stream.
  const std::string file = ref::FileHeader() + ref::Stream("", main, kPassword, 33333) +
                           ref::Stream(":note:$DATA", "a named stream", kPassword);
  WriteAll(dir_ / "other.qve", file);
  ASSERT_EQ(Decode(dir_ / "other.qve", dir_ / "decoded"), kiln::kQveSuccess)
      << plat::GetLastError();
  EXPECT_TRUE(ReadAll(dir_ / "decoded") == main);
  std::string note;
  // The named stream must be recreated on the decoded file, not merely skipped.
  ASSERT_TRUE(plat::fs::ReadNamedStream(dir_ / "decoded", ":note:$DATA", note));
  EXPECT_EQ(note, "a named stream");
}

TEST_F(QveCodecTest, CarriesNamedStreamsAndGivesTheQveFileTimes) {
  const std::string source = dir_ / "source";
  WriteAll(source, "main data");
  WriteStream(source, ":comment:$DATA", "first stream");
  WriteStream(source, ":empty:$DATA", "");
  ASSERT_EQ(Encode(source, dir_ / "file.qve"), kiln::kQveSuccess);

  const auto streams = ref::Read(ReadAll(dir_ / "file.qve"), kPassword);
  ASSERT_EQ(streams.size(), 3u);
  // Only the main stream's position is fixed; the named streams are sorted below, so their order
  // is left open.
  EXPECT_EQ(streams[0].name, "");  // the main stream first
  std::vector<std::pair<std::string, std::string>> named;
  for (std::size_t i = 1; i < streams.size(); ++i)
    named.emplace_back(streams[i].name, streams[i].data);
  std::sort(named.begin(), named.end());
  EXPECT_EQ(named, (std::vector<std::pair<std::string, std::string>>{
                       {":comment:$DATA", "first stream"}, {":empty:$DATA", ""}}));

  const plat::FILETIME stamp = plat::FileTimeFromUnix(1500000000, 0);
  // Sets the access and write times of the QVE file and leaves the first time argument unset;
  // decoding must copy both onto the output.
  ASSERT_TRUE(plat::fs::SetFileTime(dir_ / "file.qve", nullptr, &stamp, &stamp));
  ASSERT_EQ(Decode(dir_ / "file.qve", dir_ / "decoded"), kiln::kQveSuccess);
  plat::fs::FileEntry decoded;  // before reading changes the access time
  ASSERT_TRUE(plat::fs::GetFileEntry(dir_ / "decoded", decoded));
  EXPECT_EQ(decoded.last_write_time, stamp);
  EXPECT_EQ(decoded.last_access_time, stamp);
  EXPECT_EQ(ReadAll(dir_ / "decoded"), "main data");
  std::string value;
  ASSERT_TRUE(plat::fs::ReadNamedStream(dir_ / "decoded", ":comment:$DATA", value));
  EXPECT_EQ(value, "first stream");
  // The empty named stream must exist on the output, so the read succeeds and yields an empty
  // value.
  ASSERT_TRUE(plat::fs::ReadNamedStream(dir_ / "decoded", ":empty:$DATA", value));
  EXPECT_EQ(value, "");
}

// Linux lets an attribute name hold colons and bytes that are not UTF-8;
// the stream name is then ":" + that name + ":$DATA", and it must come back
// whole whichever side wrote the file.
struct OddStreamName {
  std::string attribute;       // the name after "user."
  std::u16string stored_name;  // what the QVE file holds, written out by hand
};
// The long name repeats "n:" 100 times, giving 200 characters; its stored form adds the leading
// ":" and the ":$DATA" suffix.
std::vector<OddStreamName> OddStreamNames() {
  std::string long_name;
  std::u16string long_stored = u":";
  for (int i = 0; i < 100; ++i) {
    long_name += "n:";
    long_stored += u"n:";
  }
  return {
      {"a:b", u":a:b:$DATA"},
      {":lead", u"::lead:$DATA"},
      {"trail:", u":trail::$DATA"},
      {"x:$DATA", u":x:$DATA:$DATA"},
      {"名前:注記", u":名前:注記:$DATA"},
      // Each byte that is not UTF-8 travels as the lone surrogate U+DC00 + byte.
      {"\xff\xfe:raw\x80", u":\xDCFF\xDCFE:raw\xDC80:$DATA"},
      {long_name, long_stored + u":$DATA"},  // 200 characters
  };
}

// Each odd name as a named stream of `path`, holding the name itself.
void ExpectOddStreams(const std::string& path) {
  // One entry more than the odd names: the main data. Any extra or missing stream breaks the
  // count.
  std::vector<plat::fs::StreamInfo> streams;
  ASSERT_TRUE(plat::fs::ListStreams(path, streams));
  EXPECT_EQ(streams.size(), OddStreamNames().size() + 1);
  for (const OddStreamName& odd : OddStreamNames()) {
    std::string value;
    // The platform name is ":" + attribute + ":$DATA", the same form the stored names use.
    EXPECT_TRUE(plat::fs::ReadNamedStream(path, ":" + odd.attribute + ":$DATA", value)) << odd.attribute;
    EXPECT_EQ(value, "value of " + odd.attribute);
  }
}

TEST_F(QveCodecTest, StreamNamesWithColonsOddBytesAndTwoHundredCharactersComeBack) {
  const std::string source = dir_ / "source";
  WriteAll(source, "main data");
  for (const OddStreamName& odd : OddStreamNames())
    WriteStream(source, ":" + odd.attribute + ":$DATA", "value of " + odd.attribute);

  // Ours written, read by the reference reader, then by our decoder.
  ASSERT_EQ(Encode(source, dir_ / "file.qve"), kiln::kQveSuccess);
  // Names are compared as UTF-16 wide_name values, because the low-byte `name` field cannot hold
  // the non-ASCII and surrogate entries.
  std::vector<std::pair<std::u16string, std::string>> read, expected{{u"", "main data"}};
  for (const auto& stream : ref::Read(ReadAll(dir_ / "file.qve"), kPassword))
    read.emplace_back(stream.wide_name, stream.data);
  for (const OddStreamName& odd : OddStreamNames())
    expected.emplace_back(odd.stored_name, "value of " + odd.attribute);
  // Both sides are sorted, so the test does not depend on stream order in the file.
  std::sort(read.begin(), read.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_TRUE(read == expected);
  ASSERT_EQ(Decode(dir_ / "file.qve", dir_ / "decoded"), kiln::kQveSuccess) << plat::GetLastError();
  EXPECT_EQ(ReadAll(dir_ / "decoded"), "main data");
  ExpectOddStreams(dir_ / "decoded");

  // The reference writer's file, read by our decoder.
  std::string file = ref::FileHeader() + ref::Stream("", "main data", kPassword);
  // The reference writer is given the hand-written stored names, so our decoder must map the lone
  // surrogates back to the raw attribute bytes.
  for (const OddStreamName& odd : OddStreamNames())
    file += ref::Stream(odd.stored_name, "value of " + odd.attribute, kPassword);
  WriteAll(dir_ / "other.qve", file);
  ASSERT_EQ(Decode(dir_ / "other.qve", dir_ / "other"), kiln::kQveSuccess) << plat::GetLastError();
  EXPECT_EQ(ReadAll(dir_ / "other"), "main data");
  ExpectOddStreams(dir_ / "other");
}

TEST_F(QveCodecTest, WrongPasswordLeavesTheExistingDestinationAlone) {
  // 5 MiB gives two chunks, so decoding with the wrong key runs past the first chunk before the
  // outcome is known.
  WriteAll(dir_ / "source", MixedContent(5 * kMiB));
  ASSERT_EQ(Encode(dir_ / "source", dir_ / "file.qve"), kiln::kQveSuccess);
  WriteAll(dir_ / "precious", "the user's own file");

  const int result = Decode(dir_ / "file.qve", dir_ / "precious", "wrong password");
  // Either a digest mismatch or a general failure is accepted for the wrong key.
  EXPECT_TRUE(result == kiln::kQveDigestMismatch || result == kiln::kQveFailed) << result;
  EXPECT_EQ(ReadAll(dir_ / "precious"), "the user's own file");
  // Only the three files written by the test remain, so the failed decode left no temporary file.
  EXPECT_EQ(Entries(), (std::vector<std::string>{"file.qve", "precious", "source"}));
}

TEST_F(QveCodecTest, CancelledDecodeReturnsOneAndLeavesNothing) {
  WriteAll(dir_ / "source", MixedContent(9 * kMiB));
  ASSERT_EQ(Encode(dir_ / "source", dir_ / "file.qve"), kiln::kQveSuccess);
  WriteAll(dir_ / "precious", "keep me");
  progress_.clear();
  // 9 MiB gives three chunk progress calls; the second one returns 0.
  cancel_at_call_ = 2;

  EXPECT_EQ(Decode(dir_ / "file.qve", dir_ / "precious"), kiln::kQveCancelled);
  EXPECT_EQ(plat::GetLastError(), plat::ERROR_REQUEST_ABORTED);
  // Exactly two calls: the decoder stops at the first 0 it receives.
  EXPECT_EQ(progress_.size(), 2u);
  EXPECT_EQ(ReadAll(dir_ / "precious"), "keep me");
  // Clearing restarts the count, so the second decode also cancels on its second call.
  progress_.clear();
  EXPECT_EQ(Decode(dir_ / "file.qve", dir_ / "absent"), kiln::kQveCancelled);
  // A cancelled decode to a new path creates nothing there.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "absent"));
  EXPECT_EQ(Entries(), (std::vector<std::string>{"file.qve", "precious", "source"}));
}

TEST_F(QveCodecTest, CancelledEncodeFailsWithoutADestination) {
  WriteAll(dir_ / "source", MixedContent(9 * kMiB));
  WriteAll(dir_ / "old.qve", "previous backup");
  // Encode is cancelled on its very first progress call; unlike decode, it reports failure rather
  // than cancellation.
  cancel_at_call_ = 1;
  EXPECT_EQ(Encode(dir_ / "source", dir_ / "old.qve"), kiln::kQveFailed);
  // Cleared so that the encode to a new destination also cancels on its first call.
  progress_.clear();
  EXPECT_EQ(Encode(dir_ / "source", dir_ / "new.qve"), kiln::kQveFailed);
  EXPECT_EQ(ReadAll(dir_ / "old.qve"), "previous backup");
  EXPECT_EQ(Entries(), (std::vector<std::string>{"old.qve", "source"}));
}

// VerifyFile gives DecodeFile's results and leaves nothing in any folder.
TEST_F(QveCodecTest, VerifyFileChecksInMemory) {
  WriteAll(dir_ / "source", MixedContent(9 * kMiB));
  WriteStream(dir_ / "source", ":note:$DATA", "named");
  ASSERT_EQ(Encode(dir_ / "source", dir_ / "file.qve"), kiln::kQveSuccess);
  std::string damaged = ReadAll(dir_ / "file.qve");
  // The file header is 64 bytes, the stream header 36, the empty main name 2 and the first chunk's
  // size fields 8, so offset 110 is the first byte of the first chunk's deflate data.
  damaged[ref::FileHeader().size() + 36 + 2 + 8] = '\xff';  // no such deflate block type
  WriteAll(dir_ / "damaged.qve", damaged);
  // Snapshot taken after all files are written; verifying must add nothing to it.
  const std::vector<std::string> entries = Entries();
  const auto verify = [&](const std::string& qve, const std::string& password = kPassword) {
    return codec_.VerifyFile(dir_ / qve, Bytes(password), password.size());
  };

  progress_.clear();
  EXPECT_EQ(verify("file.qve"), kiln::kQveSuccess);
  // The named stream holds "named", 5 bytes, so its (5, 5) is the last progress pair reported.
  EXPECT_EQ(progress_.back(), (std::pair<std::uint64_t, std::uint64_t>{5, 5}));  // the named stream last
  // Here the wrong key must give a digest mismatch specifically, unlike the decode test, which
  // accepts either code.
  EXPECT_EQ(verify("file.qve", "wrong password"), kiln::kQveDigestMismatch);
  EXPECT_EQ(verify("damaged.qve"), kiln::kQveFailed);
  EXPECT_EQ(plat::GetLastError(), plat::ERROR_INVALID_DATA);
  progress_.clear();
  // Three chunk calls for the 9 MiB main stream, so verification is cancelled on the second.
  cancel_at_call_ = 2;
  EXPECT_EQ(verify("file.qve"), kiln::kQveCancelled);
  EXPECT_EQ(verify("missing.qve"), kiln::kQveFailed);
  EXPECT_EQ(plat::GetLastError(), plat::ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(Entries(), entries);
}

TEST_F(QveCodecTest, ReportsProgressPerChunkAgainstTheStreamSize) {
  const std::uint64_t size = 4 * kMiB + 1;
  WriteAll(dir_ / "source", MixedContent(size));
  ASSERT_EQ(Encode(dir_ / "source", dir_ / "file.qve"), kiln::kQveSuccess);
  // done counts plain bytes finished so far and total is the stream's size: one call after the 4
  // MiB chunk and one after the final byte.
  const decltype(progress_) expected = {{4 * kMiB, size}, {size, size}};
  EXPECT_EQ(progress_, expected);
  progress_.clear();
  ASSERT_EQ(Decode(dir_ / "file.qve", dir_ / "decoded"), kiln::kQveSuccess);
  // The decoder must report the same pairs as the encoder.
  EXPECT_EQ(progress_, expected);
}

TEST_F(QveCodecTest, UnreadableSourceFailsBeforeWritingAnything) {
  WriteAll(dir_ / "old.qve", "previous backup");
  EXPECT_EQ(Encode(dir_ / "missing", dir_ / "old.qve"), kiln::kQveFailed);
  // A missing source fails before the destination is touched, so the old backup survives.
  EXPECT_EQ(plat::GetLastError(), plat::ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(ReadAll(dir_ / "old.qve"), "previous backup");

  WriteAll(dir_ / "target", "");
  // The target is opened for writing with no sharing and handed to EncodeToStream as a stream; a
  // missing source must leave it empty.
  const plat::fs::FileHandle handle =
      plat::fs::CreateFile(dir_ / "target", plat::fs::Access::Write, plat::fs::Share::None, nullptr,
                           plat::fs::Disposition::OpenExisting);
  plat::IStream* stream = nullptr;
  kiln::CreateHandleStream(handle, &stream);
  EXPECT_EQ(codec_.EncodeToStream(dir_ / "missing", stream, Bytes(kPassword), kPassword.size()),
            kiln::kQveFailed);
  EXPECT_EQ(ReadAll(dir_ / "target"), "");
  EXPECT_EQ(Entries(), (std::vector<std::string>{"old.qve", "target"}));
}

// A socket, FIFO or device has no main stream to encode: it is refused
// with its own code rather than stored as an empty file.
TEST_F(QveCodecTest, SpecialFilesAreRefusedNotStoredEmpty) {
  // Returns the names of the special files it created in the scratch folder.
  const std::vector<std::string> special = MakeSpecialFiles(dir_.path());
  // Guards against the loop passing with no special files to test.
  ASSERT_FALSE(special.empty());
  for (const std::string& name : special) {
    EXPECT_EQ(Encode(dir_ / name, dir_ / (name + ".qve")), kiln::kQveFailed) << name;
    EXPECT_EQ(plat::GetLastError(), plat::ERROR_CANT_ACCESS_FILE) << name;
  }
  // Entries is sorted, so this holds only if MakeSpecialFiles returns its names in sorted order;
  // no .qve file may appear.
  EXPECT_EQ(Entries(), special);
}

TEST_F(QveCodecTest, EmptyKeyIsRefused) {
  WriteAll(dir_ / "source", "data");
  // A zero-length key is refused with ERROR_INVALID_PARAMETER before any output file is created.
  EXPECT_EQ(codec_.EncodeFile(dir_ / "source", dir_ / "file.qve", Bytes(""), 0), kiln::kQveFailed);
  EXPECT_EQ(plat::GetLastError(), plat::ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "file.qve"));
}

TEST_F(QveCodecTest, WipeAndDeleteRemovesTheFileWithItsStreams) {
  WriteAll(dir_ / "secret", MixedContent(3 * kMiB));
  WriteStream(dir_ / "secret", ":side:$DATA", "side data");
  EXPECT_EQ(QveCodec::WipeAndDelete(dir_ / "secret"), kiln::kQveSuccess);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "secret"));
  // A second wipe of the now-absent file fails with ERROR_FILE_NOT_FOUND.
  EXPECT_EQ(QveCodec::WipeAndDelete(dir_ / "secret"), kiln::kQveFailed);
  EXPECT_EQ(plat::GetLastError(), plat::ERROR_FILE_NOT_FOUND);
}

}  // namespace
}  // namespace orvtest
