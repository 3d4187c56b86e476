// A UDF image from the image builder written through a libburn "stdio:"
// drive: the file equals the image stream byte for byte, and libudfread
// and 7-Zip read the sources' contents back from it.

#include <gtest/gtest.h>

#include <random>

#include "platform/disc/recorders.h"
#include "platform/imaging/fs_image.h"
#include "support/scratch_dir.h"
#include "support/udf_readback.h"

namespace plat::disc {
namespace {

// Rewinds first, because the writer has already consumed the stream, then appends 64 KiB chunks
// until a read fails or returns zero bytes, so the result is the whole image from its first byte.
std::string ReadStream(IStream* stream) {
  std::string bytes;
  EXPECT_EQ(stream->Seek(0, STREAM_SEEK_SET, nullptr), S_OK);
  char buffer[65536];
  for (std::uint32_t read = 0; SUCCEEDED(stream->Read(buffer, sizeof buffer, &read)) && read > 0;)
    bytes.append(buffer, read);
  return bytes;
}

// The written file is checked three ways: byte equality with the image stream, a libudfread read
// of every file's contents, and 7-Zip's test, listing and extraction.
TEST(StdioDriveUdf, WrittenFileIsTheImageAndReadsBackWithItsFiles) {
  orvtest::ScratchDir scratch;
  // A fixed seed gives the same payload on every run; the extra 123 bytes keep its size off any
  // power-of-two boundary, so the last block is only partly filled.
  std::mt19937 random(11);
  std::string large(3 * 1024 * 1024 + 123, '\0');
  for (char& c : large) c = static_cast<char>(random());
  const std::map<std::string, std::string> files = {
      {"/Daily/Documents/a.txt", "hello"},
      {"/Daily/Documents/日本語.txt", "こんにちは"},
      {"/Daily/Documents/empty", ""},
      {"/Daily/Photos/large.bin", large},
  };

  imaging::UdfImage image;
  imaging::ImageFolder root;
  ASSERT_EQ(image.SetUdfRevision(0x201), S_OK);
  root = image.Root();
  for (const char* folder : {"Daily", "Daily/Documents", "Daily/Photos"})
    ASSERT_EQ(root.AddFolder(folder), S_OK);
  for (const auto& [path, content] : files)
    ASSERT_EQ(root.AddFile(path.substr(1), orvtest::udf::MemoryStream(content).Get()), S_OK) << path;
  imaging::FinishedImage result;
  ASSERT_EQ(image.Finish(&result), S_OK);
  const ComPtr<IStream> stream = result.Stream();
  ASSERT_TRUE(stream);

  // An earlier, longer image in the file must not survive behind the new one.
  const std::string disc = scratch / "disc.iso";
  // The file is prefilled with 8 MiB of 'x', longer than the image, so the size check below fails
  // if the write leaves that old tail behind.
  orvtest::WriteAll(disc, std::string(8 * 1024 * 1024, 'x'));
  Recorder recorder;
  ASSERT_EQ(recorder.Open("stdio:" + disc), S_OK);
  DataWriter writer;
  ASSERT_EQ(writer.SetRecorder(recorder), S_OK);
  ASSERT_EQ(writer.SetVerificationLevel(kVerificationFull), S_OK);
  // The write runs between HoldExclusively and ReleaseExclusive; on failure the back end's last
  // message is shown.
  ASSERT_EQ(recorder.HoldExclusively(), S_OK);
  ASSERT_EQ(writer.Write(stream.Get()), S_OK) << LastBackEndMessage();
  ASSERT_EQ(recorder.ReleaseExclusive(), S_OK);

  const std::string written = orvtest::ReadAll(disc);
  const std::int32_t blocks = result.TotalBlocks();
  // The file must be exactly TotalBlocks sectors long, e.g. 2,000 blocks give 2,000 × kSectorBytes
  // bytes, with none of the filler beyond.
  EXPECT_EQ(written.size(), static_cast<std::size_t>(blocks) * kSectorBytes);
  EXPECT_TRUE(written == ReadStream(stream.Get())) << "the file differs from the image stream";

  const auto read_back = orvtest::udf::ReadWithUdfread(disc, /*with_contents=*/true);
  for (const auto& [path, content] : files) {
    ASSERT_TRUE(read_back.count(path)) << path;
    EXPECT_TRUE(read_back.at(path).content == content) << path;
  }

  const std::string seven_zip = orvtest::udf::SevenZip();
  // Checks from here on run only where 7-Zip is found; the libudfread checks above have already
  // run.
  if (seven_zip.empty()) GTEST_SKIP() << "7-Zip is not installed";
  EXPECT_EQ(orvtest::udf::Run(seven_zip + " t '" + disc + "'").status, 0);
  const auto listed = orvtest::udf::SevenZipList(disc);
  for (const auto& [path, content] : files) {
    const std::string relative = path.substr(1);
    ASSERT_TRUE(listed.count(relative)) << relative;
    EXPECT_EQ(listed.at(relative).at("Size"), std::to_string(content.size())) << relative;
  }
  const auto extracted =
      orvtest::udf::Run("{ " + seven_zip + " e -so '" + disc + "' Daily/Photos/large.bin; } 2>/dev/null");
  EXPECT_TRUE(extracted.output == large);
}

}  // namespace
}  // namespace plat::disc
