#include "platform/imaging/stream_object.h"

#include <algorithm>
#include <vector>

namespace plat::imaging {

HRESULT ReadOnlyStream::QueryInterface(InterfaceId id, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (id != InterfaceId::Unknown && id != InterfaceId::SequentialStream && id != InterfaceId::Stream)
    return E_NOINTERFACE;
  AddRef();
  *object = static_cast<IStream*>(this);
  return S_OK;
}

std::uint32_t ReadOnlyStream::AddRef() { return ++references_; }

std::uint32_t ReadOnlyStream::Release() {
  const std::uint32_t left = --references_;
  if (left == 0) delete this;
  return left;
}

HRESULT ReadOnlyStream::Write(const void*, std::uint32_t, std::uint32_t* written) {
  if (written) *written = 0;
  return E_ACCESSDENIED;
}

HRESULT ReadOnlyStream::SetSize(std::uint64_t) { return E_ACCESSDENIED; }

HRESULT ReadOnlyStream::CopyTo(IStream* target, std::uint64_t bytes, std::uint64_t* read,
                               std::uint64_t* written) {
  if (!target) return E_POINTER;
  // Small enough to stay in the CPU cache between the read and the write.
  constexpr std::uint32_t kChunk = 128 << 10;
  std::vector<std::uint8_t> buffer(kChunk);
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

}  // namespace plat::imaging
