#include <fcntl.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "kiln/stream/file_handle_stream.h"
#include "platform/fs/file_info.h"
#include "support/scratch_dir.h"

namespace kiln {
namespace {

namespace fs = plat::fs;
using plat::ComPtr;
using plat::IStream;
using orvtest::ScratchDir;
using orvtest::WriteAll;

ComPtr<IStream> StreamOver(fs::FileHandle handle) {
  IStream* stream = nullptr;
  EXPECT_TRUE(CreateHandleStream(handle, &stream));
  return ComPtr<IStream>::Adopt(stream);
}

fs::FileHandle Open(const std::string& path, fs::Access access, fs::Share share) {
  return fs::CreateFile(path, access, share, nullptr, fs::Disposition::OpenAlways);
}

class FileHandleStreamTest : public ::testing::Test {
 protected:
  ScratchDir dir;
  std::string path = dir / "file";
  void SetUp() override { WriteAll(path, "0123456789"); }
};

TEST_F(FileHandleStreamTest, AnInvalidHandleAnswersEHandleEverywhere) {
  const auto stream = StreamOver(fs::INVALID_HANDLE_VALUE);
  char buffer[4];
  std::uint64_t position = 0;
  plat::STATSTG stat;
  EXPECT_EQ(stream->Read(buffer, 4, nullptr), plat::E_HANDLE);
  EXPECT_EQ(stream->Write(buffer, 4, nullptr), plat::E_HANDLE);
  EXPECT_EQ(stream->Seek(0, plat::STREAM_SEEK_SET, &position), plat::E_HANDLE);
  EXPECT_EQ(stream->SetSize(0), plat::E_HANDLE);
  EXPECT_EQ(stream->Stat(&stat, plat::STATFLAG_DEFAULT), plat::E_HANDLE);
  EXPECT_EQ(stream->Commit(0), plat::E_FAIL);
}

TEST_F(FileHandleStreamTest, QueryInterfaceAnswersUnknownAndStreamOnly) {
  const auto stream = StreamOver(Open(path, fs::Access::Read, fs::Share::ReadWrite));
  for (const auto id : {plat::InterfaceId::Unknown, plat::InterfaceId::Stream}) {
    void* object = nullptr;
    ASSERT_EQ(stream->QueryInterface(id, &object), plat::S_OK);
    EXPECT_EQ(object, stream.Get());
    EXPECT_EQ(stream->Release(), 1u) << "the answer carried a reference";
  }
  void* object = &object;
  EXPECT_EQ(stream->QueryInterface(plat::InterfaceId::SequentialStream, &object),
            plat::E_NOINTERFACE);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(stream->QueryInterface(plat::InterfaceId::Stream, nullptr), plat::E_POINTER);
}

TEST_F(FileHandleStreamTest, TheLastReleaseClosesTheHandleExactlyOnce) {
  IStream* stream = nullptr;
  CreateHandleStream(Open(path, fs::Access::Read, fs::Share::None), &stream);
  EXPECT_EQ(stream->AddRef(), 2u);
  EXPECT_EQ(stream->Release(), 1u);
  EXPECT_EQ(Open(path, fs::Access::Read, fs::Share::None), fs::INVALID_HANDLE_VALUE);
  EXPECT_EQ(plat::GetLastError(), plat::ERROR_SHARING_VIOLATION);
  EXPECT_EQ(stream->Release(), 0u);

  fs::ScopedHandle next(Open(path, fs::Access::Read, fs::Share::None));
  ASSERT_TRUE(next.Valid()) << "the file can be opened exclusively now";
  // The descriptor number is free again and reused; a second close would
  // have taken it away from its new owner.
  fs::ScopedHandle other(Open(dir / "other", fs::Access::Write, fs::Share::None));
  EXPECT_NE(fcntl(next.Get(), F_GETFD), -1);
  EXPECT_NE(fcntl(other.Get(), F_GETFD), -1);
}

TEST_F(FileHandleStreamTest, SeekOriginsAndAnUnknownOriginLeavesThePosition) {
  const auto stream = StreamOver(Open(path, fs::Access::Read, fs::Share::ReadWrite));
  std::uint64_t position = 0;
  ASSERT_EQ(stream->Seek(4, plat::STREAM_SEEK_SET, &position), plat::S_OK);
  EXPECT_EQ(position, 4u);
  ASSERT_EQ(stream->Seek(2, plat::STREAM_SEEK_CUR, &position), plat::S_OK);
  EXPECT_EQ(position, 6u);
  EXPECT_EQ(stream->Seek(1, 3, &position), plat::E_FAIL);
  ASSERT_EQ(stream->Seek(-1, plat::STREAM_SEEK_END, &position), plat::S_OK);
  EXPECT_EQ(position, 9u);
  EXPECT_EQ(stream->Seek(0, 3, nullptr), plat::E_FAIL);
  char last = 0;
  std::uint32_t read = 0;
  ASSERT_EQ(stream->Read(&last, 1, &read), plat::S_OK);
  EXPECT_EQ(last, '9') << "origin 3 did not move the pointer";
  EXPECT_EQ(stream->Seek(-20, plat::STREAM_SEEK_CUR, &position), plat::E_FAIL);
}

TEST_F(FileHandleStreamTest, ReadWriteSizeAndEndOfFile) {
  const auto stream = StreamOver(Open(path, fs::Access::ReadWrite, fs::Share::None));
  std::uint32_t done = 0;
  EXPECT_EQ(stream->Read(nullptr, 1, &done), plat::E_POINTER);
  EXPECT_EQ(stream->Write(nullptr, 1, &done), plat::E_POINTER);
  ASSERT_EQ(stream->Seek(0, plat::STREAM_SEEK_END, nullptr), plat::S_OK);
  ASSERT_EQ(stream->Write("ABC", 3, &done), plat::S_OK);
  EXPECT_EQ(done, 3u);
  char buffer[32];
  ASSERT_EQ(stream->Read(buffer, sizeof buffer, &done), plat::S_OK);
  EXPECT_EQ(done, 0u) << "a read at the end gives S_OK and 0 bytes";
  ASSERT_EQ(stream->SetSize(5), plat::S_OK);
  std::uint64_t position = 0;
  ASSERT_EQ(stream->Seek(0, plat::STREAM_SEEK_CUR, &position), plat::S_OK);
  EXPECT_EQ(position, 5u) << "the pointer stays at the new end";
  ASSERT_EQ(stream->Seek(0, plat::STREAM_SEEK_SET, nullptr), plat::S_OK);
  ASSERT_EQ(stream->Read(buffer, sizeof buffer, &done), plat::S_OK);
  EXPECT_EQ(std::string(buffer, done), "01234");
  EXPECT_EQ(stream->Commit(0), plat::S_OK);
}

TEST_F(FileHandleStreamTest, AFailedCallIsEFailWithTheReasonInTheLastError) {
  const auto stream = StreamOver(Open(path, fs::Access::Write, fs::Share::None));
  char buffer[4];
  EXPECT_EQ(stream->Read(buffer, 4, nullptr), plat::E_FAIL);
  EXPECT_EQ(plat::GetLastError(), plat::ERROR_INVALID_HANDLE);
}

TEST_F(FileHandleStreamTest, StatReportsSizeTypeAndTheFilesTimes) {
  const plat::FILETIME write = plat::FileTimeFromUnix(1'400'000'000, 500);
  const plat::FILETIME access = plat::FileTimeFromUnix(1'450'000'000, 0);
  ASSERT_TRUE(fs::SetFileTime(path, nullptr, &access, &write));
  const auto stream = StreamOver(Open(path, fs::Access::Read, fs::Share::ReadWrite));
  plat::STATSTG stat;
  stat.grfMode = 77;
  EXPECT_EQ(stream->Stat(nullptr, 0), plat::E_POINTER);
  ASSERT_EQ(stream->Stat(&stat, plat::STATFLAG_NONAME), plat::S_OK);
  EXPECT_EQ(stat.type, plat::STGTY_STREAM);
  EXPECT_EQ(stat.cbSize, 10u);
  EXPECT_EQ(stat.mtime, write);
  EXPECT_EQ(stat.atime, access);
  EXPECT_NE(stat.ctime, 0u);
  EXPECT_EQ(stat.grfMode, 0u) << "the record is zeroed first";
}

TEST_F(FileHandleStreamTest, UnsupportedOperationsAreNotImplementedAndRegionLocksAlwaysSucceed) {
  const auto stream = StreamOver(Open(path, fs::Access::Read, fs::Share::ReadWrite));
  IStream* copy = nullptr;
  EXPECT_EQ(stream->CopyTo(nullptr, 1, nullptr, nullptr), plat::E_NOTIMPL);
  EXPECT_EQ(stream->Revert(), plat::E_NOTIMPL);
  EXPECT_EQ(stream->Clone(&copy), plat::E_NOTIMPL);
  EXPECT_EQ(stream->LockRegion(0, 1, 0), plat::S_OK);
  EXPECT_EQ(stream->UnlockRegion(0, 1, 0), plat::S_OK);
}

TEST_F(FileHandleStreamTest, ReferenceCountingIsThreadSafe) {
  const auto stream = StreamOver(Open(path, fs::Access::Read, fs::Share::ReadWrite));
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 20000; ++i) {
        stream->AddRef();
        stream->Release();
      }
    });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(stream->AddRef(), 2u);
  EXPECT_EQ(stream->Release(), 1u);
}

}  // namespace
}  // namespace kiln
