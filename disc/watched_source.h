#pragma once
// WatchedSource: the data of a file on its way to a disc, as the image
// reads it. It passes every call to the stream it wraps and remembers the
// first Read that failed: a source gone, denied or changed while it was
// read (the lazy file stream's 1006) is then skipped and listed with that
// code, never kept as a good copy. With staging the image reads it while
// the file is placed; without, when the disc is written (perhaps on the
// recorder's thread), so the code is kept atomically.

#include <atomic>

#include "platform/base/error.h"
#include "platform/base/read_only_stream.h"

namespace discjob {

class WatchedSource final : public plat::ReadOnlyStream {
 public:
  static plat::ComPtr<WatchedSource> Wrap(plat::ComPtr<plat::IStream> stream);

  // The Win32 code of the first failed Read, 0 while every Read succeeded.
  plat::DWORD ReadFailure() const { return failure_.load(); }

  plat::HRESULT Read(void* buffer, std::uint32_t bytes, std::uint32_t* read) override;
  plat::HRESULT Seek(std::int64_t distance, std::uint32_t origin, std::uint64_t* position) override;
  plat::HRESULT Stat(plat::STATSTG* stat, std::uint32_t flags) override;

 private:
  explicit WatchedSource(plat::ComPtr<plat::IStream> stream) : stream_(std::move(stream)) {}
  ~WatchedSource() override = default;

  const plat::ComPtr<plat::IStream> stream_;
  std::atomic<plat::DWORD> failure_{0};
};

}  // namespace discjob
