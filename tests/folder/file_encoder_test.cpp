// Each file encoder meets a file's failure the one way the folder job
// decides: a source that is gone is left out and listed while the run goes
// on, a destination that is full ends the run -- and neither leaves a
// partial file under the output's name.

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

#include "folder/file_encoder.h"
#include "folder_run_fixture.h"
#include "support/scratch_mount.h"

namespace folderjob {
namespace {

namespace fs = std::filesystem;
using orvtest::WriteAll;

const struct {
  const char* encoding;
  std::int32_t encryption;
  std::string suffix;
} kEncodings[] = {{"plain", tasks::PlainFiles, ""},
                  {"QVE", tasks::QveEncrypted, ".qve"},
                  {"GZIP", tasks::GzipCompressed, ".gz"}};

// Encodes `source` as `output` in a mirror run and ends the encoding.
plat::HRESULT EncodeOne(FolderRunFixture& fixture, const std::string& source,
                        const std::string& output) {
  const auto encoder = MakeFileEncoder(fixture.run, WriteMode::kReplaceEarlierCopy);
  if (plat::FAILED(encoder->Start())) return plat::E_FAIL;
  fixture.run.file_sequence = 1;
  const plat::HRESULT encoded = encoder->Encode(source, output, {});
  return encoder->End(encoded, true);
}

TEST(FileEncoder, WritesTheFileUnderItsSuffix) {
  for (const auto& encoding : kEncodings) {
    SCOPED_TRACE(encoding.encoding);
    FolderRunFixture fixture(tasks::Mirror, encoding.encryption);
    WriteAll(fixture.scratch / "src/a.txt", std::string(5000, 'a'));
    fs::create_directories(fixture.scratch / "dst/out");
    const std::string output = fixture.scratch / "dst/out/a.txt";

    EXPECT_TRUE(plat::SUCCEEDED(EncodeOne(fixture, fixture.scratch / "src/a.txt", output)));
    EXPECT_EQ(fs::exists(output + encoding.suffix), true);
    // Nothing but the encoded file: no temporary file stays beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(fixture.scratch / "dst/out"), {}), 1);
  }
}

TEST(FileEncoder, LeavesOutASourceThatIsGone) {
  for (const auto& encoding : kEncodings) {
    SCOPED_TRACE(encoding.encoding);
    FolderRunFixture fixture(tasks::Mirror, encoding.encryption);
    fs::create_directories(fixture.scratch / "dst/out");
    const std::string source = fixture.scratch / "src/gone.txt";

    EXPECT_TRUE(plat::SUCCEEDED(EncodeOne(fixture, source, fixture.scratch / "dst/out/gone.txt")));
    ASSERT_EQ(fixture.context.skipped.size(), 1u);
    EXPECT_EQ(fixture.context.skipped[0].path, source);
    EXPECT_EQ(fixture.context.skipped[0].code, plat::ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(fixture.context.fatal_reported);
    EXPECT_TRUE(fs::is_empty(fixture.scratch / "dst/out"));
  }
}

TEST(FileEncoder, EndsTheRunWhenTheDestinationIsFull) {
  // Random bytes: GZIP cannot make them fit either.
  std::mt19937 random(29);
  std::string bytes(2 << 20, '\0');
  for (char& byte : bytes) byte = static_cast<char>(random());
  for (const auto& encoding : kEncodings) {
    SCOPED_TRACE(encoding.encoding);
    FolderRunFixture fixture(tasks::Mirror, encoding.encryption);
    orvtest::ScratchMount disk(fixture.scratch / "small", "tmpfs", "size=1M");
    ORVTEST_REQUIRE_MOUNT(disk);
    WriteAll(fixture.scratch / "src/big.bin", bytes);

    EXPECT_TRUE(plat::FAILED(
        EncodeOne(fixture, fixture.scratch / "src/big.bin", disk.path() + "/big.bin")));
    EXPECT_TRUE(fixture.context.fatal_reported);
    EXPECT_TRUE(fixture.context.skipped.empty());
    EXPECT_FALSE(fs::exists(disk.path() + "/big.bin" + encoding.suffix));
  }
}

}  // namespace
}  // namespace folderjob
