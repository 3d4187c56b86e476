#include <gtest/gtest.h>

#include <string>

#include "kiln/stream/path_stream.h"
#include "support/scratch_dir.h"

namespace kiln {
namespace {

using plat::ComPtr;
using plat::IStream;
namespace fs = plat::fs;

std::string ReadWhole(IStream* stream) {
  std::string content(1024, '\0');
  std::uint32_t read = 0;
  EXPECT_EQ(stream->Read(content.data(), static_cast<std::uint32_t>(content.size()), &read),
            plat::S_OK);
  content.resize(read);
  return content;
}

TEST(PathStream, MainAndNamedStreamsRoundTripByName) {
  orvtest::ScratchDir dir;
  const std::string path = dir / "file";
  for (const std::string name : {"", ":side:$DATA"}) {
    const std::string content = "content of '" + name + "'";
    IStream* raw = nullptr;
    ASSERT_TRUE(CreatePathStream(path, name, fs::Access::Write, fs::Share::Read, nullptr, &raw)) << name;
    auto stream = ComPtr<IStream>::Adopt(raw);
    ASSERT_EQ(stream->Write(content.data(), static_cast<std::uint32_t>(content.size()), nullptr),
              plat::S_OK);
    stream.Reset();
    ASSERT_TRUE(OpenPathStream(path, name, fs::Share::Read, fs::FILE_FLAG_SEQUENTIAL_SCAN, &raw)) << name;
    stream = ComPtr<IStream>::Adopt(raw);
    EXPECT_EQ(ReadWhole(stream.Get()), content);
  }
  EXPECT_EQ(orvtest::ReadAll(path), "content of ''") << "the named stream left the main data alone";
}

TEST(PathStream, FailuresLeaveNoStreamAndTheReason) {
  orvtest::ScratchDir dir;
  IStream* stream = reinterpret_cast<IStream*>(&dir);
  EXPECT_FALSE(OpenPathStream(dir / "missing", "", fs::Share::Read, 0, &stream));
  EXPECT_EQ(stream, nullptr);
  EXPECT_EQ(plat::GetLastError(), plat::ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(CreatePathStream(dir / "missing", ":s:$DATA", fs::Access::Write, fs::Share::Read,
                                nullptr, &stream));
  EXPECT_EQ(plat::GetLastError(), plat::ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(CreatePathStream(dir / "no/folder/file", "", fs::Access::Write, fs::Share::Read,
                                nullptr, &stream));
  EXPECT_EQ(plat::GetLastError(), plat::ERROR_PATH_NOT_FOUND);
}

}  // namespace
}  // namespace kiln
