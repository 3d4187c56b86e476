// The whole-transfer helpers every writer goes through: a write is carried
// on across short writes, and each way a stream can fail leaves a last
// error that names it (the stream's own code, else a write fault, or disk
// full for a write that takes nothing).

#include "kiln/stream/stream_io.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "support/stub_stream.h"

namespace orvtest {
namespace {

// Takes at most `piece` bytes a call until `capacity` is used up; a write
// past it fails with `error` as the last error (none when 0), or, with
// `fail` false, takes nothing and succeeds. Commit answers `commit`.
class ScriptedSink final : public StubStream {
 public:
  std::uint32_t piece = 1u << 20;
  std::size_t capacity = 1u << 20;
  bool fail = true;
  plat::DWORD error = 0;
  plat::HRESULT commit = plat::S_OK;
  std::string taken;

  plat::HRESULT Write(const void* buffer, std::uint32_t bytes, std::uint32_t* written) override {
    const std::size_t room = capacity - taken.size();
    if (room == 0 && fail) {
      if (error != 0) plat::SetLastError(error);
      *written = 0;
      return plat::E_FAIL;
    }
    const std::uint32_t now =
        std::min<std::uint32_t>({bytes, piece, static_cast<std::uint32_t>(room)});
    taken.append(static_cast<const char*>(buffer), now);
    *written = now;
    return plat::S_OK;
  }
  plat::HRESULT Commit(std::uint32_t) override {
    if (plat::FAILED(commit) && error != 0) plat::SetLastError(error);
    return commit;
  }
};

TEST(StreamIoTest, WriteCarriesOnAcrossShortWritesAndNamesEachFailure) {
  struct Case {
    const char* name;
    std::uint32_t piece;
    std::size_t capacity;
    bool fail;
    plat::DWORD error;
    bool ok;
    plat::DWORD last_error;
  };
  const std::string data(1000, 'd');
  const Case cases[] = {
      {"short pieces", 7, 1u << 20, true, 0, true, plat::ERROR_SUCCESS},
      {"fails with its code", 64, 300, true, plat::ERROR_IO_DEVICE, false, plat::ERROR_IO_DEVICE},
      {"fails without a code", 64, 300, true, 0, false, plat::ERROR_WRITE_FAULT},
      {"takes nothing more", 64, 300, false, 0, false, plat::ERROR_DISK_FULL},
  };
  for (const Case& c : cases) {
    ScriptedSink sink;
    sink.piece = c.piece;
    sink.capacity = c.capacity;
    sink.fail = c.fail;
    sink.error = c.error;
    plat::SetLastError(plat::ERROR_ACCESS_DENIED);  // a stale code must not leak through
    EXPECT_EQ(kiln::WriteStream(sink, data.data(), data.size()), c.ok) << c.name;
    EXPECT_EQ(plat::GetLastError(), c.last_error) << c.name;
    EXPECT_EQ(sink.taken, data.substr(0, std::min(c.capacity, data.size()))) << c.name;
  }
}

TEST(StreamIoTest, CommitNamesItsFailure) {
  struct Case {
    plat::HRESULT commit;
    plat::DWORD error;
    bool ok;
    plat::DWORD last_error;
  };
  const Case cases[] = {
      {plat::S_OK, 0, true, plat::ERROR_SUCCESS},
      {plat::E_FAIL, plat::ERROR_DISK_FULL, false, plat::ERROR_DISK_FULL},
      {plat::E_FAIL, 0, false, plat::ERROR_WRITE_FAULT},
  };
  for (const Case& c : cases) {
    ScriptedSink sink;
    sink.commit = c.commit;
    sink.error = c.error;
    plat::SetLastError(plat::ERROR_ACCESS_DENIED);
    EXPECT_EQ(kiln::CommitStream(sink), c.ok) << c.error;
    EXPECT_EQ(plat::GetLastError(), c.last_error) << c.error;
  }
}

}  // namespace
}  // namespace orvtest
