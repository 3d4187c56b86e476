#include "disc/watched_source.h"

namespace discjob {

namespace {

// A stream's failure as a Win32 code: its own for a Win32 result, else the
// code its failing call left (the file streams' way).
plat::DWORD CodeOf(plat::HRESULT hr) {
  if ((static_cast<std::uint32_t>(hr) & 0xFFFF0000u) == 0x80070000u)
    return static_cast<plat::DWORD>(hr) & 0xFFFFu;
  return plat::LastErrorOr(plat::ERROR_READ_FAULT);
}

}  // namespace

plat::ComPtr<WatchedSource> WatchedSource::Wrap(plat::ComPtr<plat::IStream> stream) {
  return plat::ComPtr<WatchedSource>::Adopt(new WatchedSource(std::move(stream)));
}

plat::HRESULT WatchedSource::Read(void* buffer, std::uint32_t bytes, std::uint32_t* read) {
  const plat::HRESULT hr = stream_->Read(buffer, bytes, read);
  if (plat::FAILED(hr)) {
    plat::DWORD none = 0;
    failure_.compare_exchange_strong(none, CodeOf(hr));
  }
  return hr;
}

plat::HRESULT WatchedSource::Seek(std::int64_t distance, std::uint32_t origin,
                                  std::uint64_t* position) {
  return stream_->Seek(distance, origin, position);
}

plat::HRESULT WatchedSource::Stat(plat::STATSTG* stat, std::uint32_t flags) {
  return stream_->Stat(stat, flags);
}

}  // namespace discjob
