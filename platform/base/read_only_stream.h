#pragma once
// ReadOnlyStream: the common body of streams that are only read (a file
// read on demand, a generated disc image). Writes and size changes are
// refused with E_ACCESSDENIED, Commit has nothing to do, Revert, Clone and
// the region locks are E_NOTIMPL. CopyTo is built on Read and the target's
// Write, since copying the whole stream into a file is how an image is saved.
// Derived classes implement Read, Seek and Stat.

#include <cstdint>

#include "platform/base/stream_object.h"

namespace plat {

class ReadOnlyStream : public StreamObject {
 public:
  HRESULT Write(const void* buffer, std::uint32_t bytes, std::uint32_t* written) override;
  HRESULT SetSize(std::uint64_t size) override;
  // Copies up to `bytes` from the current position; stops early at the end.
  HRESULT CopyTo(IStream* target, std::uint64_t bytes, std::uint64_t* read,
                 std::uint64_t* written) override;
  HRESULT Commit(std::uint32_t flags) override;
  HRESULT Revert() override;
  HRESULT LockRegion(std::uint64_t offset, std::uint64_t bytes, std::uint32_t type) override;
  HRESULT UnlockRegion(std::uint64_t offset, std::uint64_t bytes, std::uint32_t type) override;
  HRESULT Clone(IStream** copy) override;

 protected:
  // Starts with one reference, owned by the creator.
  ReadOnlyStream() : StreamObject(1) {}
  ~ReadOnlyStream() override = default;
};

}  // namespace plat
