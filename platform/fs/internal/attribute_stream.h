#pragma once
// Internal to platform/: AttributeStream, the IStream behind a named
// stream. It holds the attribute's value in memory; a writable one stores
// the whole value again after every change (values are at most 64 KiB),
// so the attribute always equals what was written and a failure surfaces
// at the call that caused it.

#include <cstdint>
#include <string>

#include "platform/base/stream_object.h"

namespace plat::fs::internal {

class AttributeStream final : public StreamObject {
 public:
  // Starts with one reference, owned by the caller.
  AttributeStream(std::string path, std::string attribute, std::string value, bool writable);

  HRESULT Read(void* buffer, std::uint32_t bytes, std::uint32_t* read) override;
  HRESULT Write(const void* buffer, std::uint32_t bytes, std::uint32_t* written) override;
  HRESULT Seek(std::int64_t distance, std::uint32_t origin, std::uint64_t* position) override;
  HRESULT SetSize(std::uint64_t size) override;
  HRESULT CopyTo(IStream*, std::uint64_t, std::uint64_t*, std::uint64_t*) override;
  HRESULT Commit(std::uint32_t flags) override;
  HRESULT Revert() override;
  HRESULT LockRegion(std::uint64_t, std::uint64_t, std::uint32_t) override;
  HRESULT UnlockRegion(std::uint64_t, std::uint64_t, std::uint32_t) override;
  HRESULT Stat(STATSTG* stat, std::uint32_t flags) override;
  HRESULT Clone(IStream** copy) override;

 private:
  ~AttributeStream() override = default;
  // Stores the whole value; on a refusal the stream is abandoned.
  HRESULT Store();
  // Removes the attribute so that no part of the stream stays, and fails
  // this and every later change with `code`.
  HRESULT Abandon(DWORD code);
  // E_FAIL with the last error once the stream was abandoned, else S_OK.
  HRESULT Failed() const;

  const std::string path_;
  const std::string attribute_;
  std::string value_;
  std::uint64_t position_ = 0;
  const bool writable_;
  DWORD failure_ = ERROR_SUCCESS;  // sticky once a store failed
};

}  // namespace plat::fs::internal
