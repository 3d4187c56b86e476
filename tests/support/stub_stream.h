#pragma once
// StubStream: a plat::IStream whose every call answers E_NOTIMPL, for test
// streams that override only the calls a test drives. The test owns the
// object (Release never deletes it); References() shows what is still held.

#include <atomic>
#include <cstdint>

#include "platform/base/stream.h"

namespace orvtest {

class StubStream : public plat::IStream {
 public:
  std::uint32_t References() const { return references_; }

  plat::HRESULT QueryInterface(plat::InterfaceId, void**) override { return plat::E_NOINTERFACE; }
  std::uint32_t AddRef() override { return ++references_; }
  std::uint32_t Release() override { return --references_; }
  plat::HRESULT Read(void*, std::uint32_t, std::uint32_t*) override { return plat::E_NOTIMPL; }
  plat::HRESULT Write(const void*, std::uint32_t, std::uint32_t*) override {
    return plat::E_NOTIMPL;
  }
  plat::HRESULT Seek(std::int64_t, std::uint32_t, std::uint64_t*) override {
    return plat::E_NOTIMPL;
  }
  plat::HRESULT SetSize(std::uint64_t) override { return plat::E_NOTIMPL; }
  plat::HRESULT CopyTo(plat::IStream*, std::uint64_t, std::uint64_t*, std::uint64_t*) override {
    return plat::E_NOTIMPL;
  }
  plat::HRESULT Commit(std::uint32_t) override { return plat::E_NOTIMPL; }
  plat::HRESULT Revert() override { return plat::E_NOTIMPL; }
  plat::HRESULT LockRegion(std::uint64_t, std::uint64_t, std::uint32_t) override {
    return plat::E_NOTIMPL;
  }
  plat::HRESULT UnlockRegion(std::uint64_t, std::uint64_t, std::uint32_t) override {
    return plat::E_NOTIMPL;
  }
  plat::HRESULT Stat(plat::STATSTG*, std::uint32_t) override { return plat::E_NOTIMPL; }
  plat::HRESULT Clone(plat::IStream**) override { return plat::E_NOTIMPL; }

 private:
  std::atomic<std::uint32_t> references_{1};
};

}  // namespace orvtest
