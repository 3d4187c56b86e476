// DecodeFile against damaged and hostile QVE files: each is refused with 2
// (3 where only the digest disagrees), the existing destination keeps its
// content and no temporary file stays behind.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "kiln/qve/qve_codec.h"
#include "kiln/qve/qve_format.h"
#include "platform/base/error.h"
#include "qve_reference.h"
#include "support/scratch_dir.h"

namespace orvtest {
namespace {

namespace ref = qveref;

// Used both by the reference writer and by Attempt, so every well-formed case decodes with the
// right key.
const std::string kPassword = "hostile";
// kMain is 75 bytes, not a multiple of 8, so its ciphertext is padded to 80 bytes.
const std::string kMain =
    "main stream content, long enough to be worth compressing: aaaaaaaaaaaaaaaa";
const std::string kPrecious = "the destination's own content";

// Encodes an ASCII name as UTF-16LE followed by the two-byte terminator.
std::string Name(const std::string& name) { return ref::Name(name); }

// A stream assembled from parts, for damage the reference writer would not do.
std::string RawStream(const std::string& stored_name, const std::string& body,
                      std::uint64_t uncompressed, const std::string& plain_for_digest) {
  // The name size is taken from the stored bytes and the stored size from the body, but the
  // uncompressed size and the digest come from the caller, so these can be made to disagree with
  // the body.
  return ref::StreamHeader(static_cast<std::uint32_t>(stored_name.size()), body.size(),
                           uncompressed, ref::Md5(plain_for_digest)) +
         stored_name + body;
}

// One chunk with the given header values around deflated ciphertext.
std::string ChunkWith(std::uint32_t compressed_size, std::uint32_t plain_size,
                      const std::string& deflated) {
  // Both size fields are set by the caller, so they may misstate the deflate data that follows.
  return ref::U32(compressed_size) + ref::U32(plain_size) + deflated;
}

class QveHostileTest : public ::testing::Test {
 protected:
  // Decodes `bytes` over an existing destination and checks that a failure
  // left everything as it was.
  int Attempt(const std::string& bytes) {
    // Both files are rewritten on each call, so a successful earlier attempt that replaced
    // `precious` cannot affect the next one.
    WriteAll(dir_ / "damaged.qve", bytes);
    WriteAll(dir_ / "precious", kPrecious);
    const int result = codec_.DecodeFile(dir_ / "damaged.qve", dir_ / "precious",
                                         reinterpret_cast<const std::uint8_t*>(kPassword.data()),
                                         kPassword.size());
    // Checked only on failure, because a successful decode replaces `precious`.
    if (result != kiln::kQveSuccess) {
      EXPECT_EQ(ReadAll(dir_ / "precious"), kPrecious);
      std::size_t entries = 0;
      for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir_.path()))
        ++entries;
      // Two entries: damaged.qve and precious.
      EXPECT_EQ(entries, 2u) << "a temporary file was left behind";
    }
    return result;
  }

  ScratchDir dir_;
  kiln::QveCodec codec_;
};

TEST_F(QveHostileTest, RefusesMalformedFiles) {
  const std::string header = ref::FileHeader();
  const std::string cipher = ref::Encipher(kMain, kPassword);
  const std::string deflated = ref::Deflate(cipher);
  const auto c = static_cast<std::uint32_t>(deflated.size());
  const auto u = static_cast<std::uint32_t>(kMain.size());
  const std::string good_chunk = ChunkWith(c, u, deflated);
  const std::string end = ref::U32(0);
  // The digest is always that of kMain, so only the body and the uncompressed size vary between
  // cases.
  const auto main_with = [&](const std::string& body, std::uint64_t uncompressed = kMain.size()) {
    return header + RawStream(Name(""), body, uncompressed, kMain);
  };
  std::string bad_magic = header;
  bad_magic[0] = 'b';

  struct Case {
    const char* what;
    std::string bytes;
  };
  // With u = 75, "more than recorded" claims 67 bytes, whose padded size is 72, while the data
  // inflates to 80; "less than recorded" claims 83, padded to 88. "Just over the bound" exceeds
  // the maximum name size by one UTF-16 unit, and the 256-character name exceeds the stream-name
  // limit.
  const Case cases[] = {
      {"empty file", ""},
      {"short file header", header.substr(0, 40)},
      {"wrong magic", bad_magic + ref::Stream("", kMain, kPassword)},
      {"version 2", ref::FileHeader(2) + ref::Stream("", kMain, kPassword)},
      {"short stream header", header + ref::Stream("", kMain, kPassword).substr(0, 20)},
      {"odd name size", header + ref::StreamHeader(3, 4, 0, ref::Md5("")) + "\0\0\0" + end},
      {"huge name size", header + ref::StreamHeader(0xFFFFFFFF, 4, 0, ref::Md5("")) + end},
      {"name size just over the bound",
       header + ref::StreamHeader(kiln::kQveMaxNameSize + 2, 4, 0, ref::Md5("")) +
           std::string(kiln::kQveMaxNameSize + 2, '\0') + end},
      {"name without terminator", header + RawStream(std::string("a\0b\0", 4), end, 0, "")},
      {"zero inside the name",
       header + RawStream(Name(std::string(":a\0b:$DATA", 10)), end, 0, "")},
      {"name not a stream name", header + RawStream(Name("note"), end, 0, "")},
      {"stream name without a name", header + RawStream(Name("::$DATA"), end, 0, "")},
      {"stream name of suffix only", header + RawStream(Name(":$DATA"), end, 0, "")},
      {"other stream type", header + RawStream(Name(":a:$INDEX"), end, 0, "")},
      {"stream name too long",
       header + RawStream(Name(":" + std::string(256, 'x') + ":$DATA"), end, 0, "")},
      {"main stream twice", main_with(good_chunk + end) + RawStream(Name(""), end, 0, "")},
      {"named stream twice", main_with(good_chunk + end) + RawStream(Name(":s:$DATA"), end, 0, "") +
                                 RawStream(Name(":s:$DATA"), end, 0, "")},
      {"compressed size over the buffer",
       main_with(ChunkWith(kiln::kQveCompressedBufferSize + 1, u, deflated) + end)},
      {"plain size 0", main_with(ChunkWith(c, 0, deflated) + end)},
      {"plain size over 4 MiB",
       main_with(ChunkWith(c, kiln::kQveMaxChunkSize + 1, deflated) + end)},
      {"inflates to more than recorded", main_with(ChunkWith(c, u - 8, deflated) + end, u - 8)},
      {"inflates to less than recorded", main_with(ChunkWith(c, u + 8, deflated) + end, u + 8)},
      {"bytes after the deflate stream", main_with(ChunkWith(c + 3, u, deflated + "xyz") + end)},
      {"deflate stream cut short", main_with(ChunkWith(c - 2, u, deflated.substr(0, c - 2)) + end)},
      {"not deflate data", main_with(ChunkWith(c, u, std::string(c, '\xFF')) + end)},
      {"stored size short of the chunks",
       header + ref::StreamHeader(2, 6, u, ref::Md5(kMain)) + Name("") + good_chunk + end},
      {"stored size beyond the terminator",
       header + ref::StreamHeader(2, good_chunk.size() + 8, u, ref::Md5(kMain)) + Name("") +
           good_chunk + end + end},
      {"uncompressed size smaller than the chunks", main_with(good_chunk + end, u - 1)},
      {"uncompressed size larger than the chunks", main_with(good_chunk + end, u + 1)},
      {"terminator missing",
       main_with(good_chunk + end).substr(0, main_with(good_chunk + end).size() - 4)},
  };
  for (const Case& c : cases) {
    // Every case must be a general failure with ERROR_INVALID_DATA; none may be reported as a
    // digest mismatch.
    EXPECT_EQ(Attempt(c.bytes), kiln::kQveFailed) << c.what;
    EXPECT_EQ(plat::GetLastError(), plat::ERROR_INVALID_DATA) << c.what;
  }
}

TEST_F(QveHostileTest, DigestMismatchIsThree) {
  std::string file = ref::FileHeader() + ref::Stream("", kMain, kPassword);
  // The stream header starts at 64 and holds the name size (4), stored size (8) and uncompressed
  // size (8), so the MD5 starts at offset 84.
  file[64 + 20] ^= 1;  // the first byte of the stored MD5
  EXPECT_EQ(Attempt(file), kiln::kQveDigestMismatch);
}

// Cut anywhere, a file is refused -- except right after a whole stream,
// where what is left is itself a well-formed QVE file.
TEST_F(QveHostileTest, EveryTruncationIsRefusedOrWhole) {
  const std::string first = ref::Stream("", kMain, kPassword);
  const std::string file = ref::FileHeader() + first + ref::Stream(":s:$DATA", "side", kPassword);
  // The offset just past the main stream: from here on only the named stream remains.
  const std::size_t boundary = 64 + first.size();
  for (std::size_t length = 0; length < file.size(); ++length) {
    // Length 64 is the file header alone, a valid file with no streams; `boundary` is the header
    // plus one whole stream. Length 0 fails as an empty file.
    const int expected = length == 64 || length == boundary ? kiln::kQveSuccess : kiln::kQveFailed;
    EXPECT_EQ(Attempt(file.substr(0, length)), expected) << length;
  }
  EXPECT_EQ(Attempt(file), kiln::kQveSuccess);
  // The successful decode replaced the destination with the main stream's content.
  EXPECT_EQ(ReadAll(dir_ / "precious"), kMain);
}

}  // namespace
}  // namespace orvtest
