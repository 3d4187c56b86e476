#pragma once
// Common body of the read-only streams of the imaging library: reference
// counting, interface queries, a CopyTo built on Read and Write, and the
// refusals of the operations such a stream does not offer.

#include <atomic>
#include <cstdint>

#include "platform/base/stream.h"

namespace plat::imaging {

class ReadOnlyStream : public IStream {
 public:
  HRESULT QueryInterface(InterfaceId id, void** object) override;
  std::uint32_t AddRef() override;
  std::uint32_t Release() override;

  HRESULT Write(const void* buffer, std::uint32_t bytes, std::uint32_t* written) override;
  HRESULT SetSize(std::uint64_t size) override;
  HRESULT CopyTo(IStream* target, std::uint64_t bytes, std::uint64_t* read,
                 std::uint64_t* written) override;
  HRESULT Commit(std::uint32_t flags) override;
  HRESULT Revert() override;
  HRESULT LockRegion(std::uint64_t offset, std::uint64_t bytes, std::uint32_t type) override;
  HRESULT UnlockRegion(std::uint64_t offset, std::uint64_t bytes, std::uint32_t type) override;
  HRESULT Clone(IStream** copy) override;

 protected:
  ReadOnlyStream() = default;
  ~ReadOnlyStream() override = default;

 private:
  std::atomic<std::uint32_t> references_{1};
};

}  // namespace plat::imaging
