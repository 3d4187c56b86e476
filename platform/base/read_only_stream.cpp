#include "platform/base/read_only_stream.h"

#include <algorithm>
#include <vector>

namespace plat {

HRESULT ReadOnlyStream::Write(const void*, std::uint32_t, std::uint32_t* written) {
  if (written) *written = 0;
  return E_ACCESSDENIED;
}

HRESULT ReadOnlyStream::SetSize(std::uint64_t) { return E_ACCESSDENIED; }

HRESULT ReadOnlyStream::CopyTo(IStream* target, std::uint64_t bytes, std::uint64_t* read,
                               std::uint64_t* written) {
  if (!target) return E_POINTER;
  // Large enough that the calls cost nothing next to the copying, small
  // enough to stay in the CPU cache between the read and the write.
  constexpr std::uint32_t kChunk = 128 << 10;
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, bytes)));
  std::uint64_t total_read = 0, total_written = 0;
  HRESULT hr = S_OK;
  while (total_read < bytes) {
    const auto want = static_cast<std::uint32_t>(std::min<std::uint64_t>(kChunk, bytes - total_read));
    std::uint32_t got = 0, put = 0;
    hr = Read(buffer.data(), want, &got);
    if (FAILED(hr) || got == 0) break;
    total_read += got;
    hr = target->Write(buffer.data(), got, &put);
    total_written += put;
    if (FAILED(hr)) break;
    if (put != got) {
      hr = E_FAIL;
      break;
    }
  }
  if (read) *read = total_read;
  if (written) *written = total_written;
  return FAILED(hr) ? hr : S_OK;
}

HRESULT ReadOnlyStream::Commit(std::uint32_t) { return S_OK; }
HRESULT ReadOnlyStream::Revert() { return E_NOTIMPL; }
HRESULT ReadOnlyStream::LockRegion(std::uint64_t, std::uint64_t, std::uint32_t) { return E_NOTIMPL; }
HRESULT ReadOnlyStream::UnlockRegion(std::uint64_t, std::uint64_t, std::uint32_t) {
  return E_NOTIMPL;
}
HRESULT ReadOnlyStream::Clone(IStream** copy) {
  if (copy) *copy = nullptr;
  return E_NOTIMPL;
}

}  // namespace plat
