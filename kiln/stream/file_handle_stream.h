#pragma once
// FileHandleStream: an open file handle used wherever an IStream is
// expected (the pipelines read and write files through it, the disc image
// takes file content through it). The stream owns the handle: the last
// Release closes it, exactly once.
//
//   plat::IStream* stream = nullptr;
//   kiln::CreateHandleStream(handle, &stream);   // one reference, the caller's
//   stream->Read(...); stream->Release();        // closes the handle
//
// Results: E_HANDLE when the handle is invalid, E_POINTER for a missing
// buffer or record, E_FAIL when the system call failed (the thread's last
// error holds why), E_NOTIMPL for CopyTo, Revert and Clone. QueryInterface
// answers IUnknown and IStream only (ISequentialStream gets E_NOINTERFACE).
// A read at the end of the file is S_OK with 0 bytes. Reads, writes and
// seeks are not serialised: threads sharing one stream serialise their
// seek-and-read pairs themselves, or through LockRegion/UnlockRegion.

#include <cstdint>
#include <mutex>

#include "platform/base/stream_object.h"
#include "platform/fs/file.h"

namespace kiln {

class FileHandleStream final : public plat::StreamObject {
 public:
  plat::HRESULT Read(void* buffer, std::uint32_t bytes, std::uint32_t* read) override;
  plat::HRESULT Write(const void* buffer, std::uint32_t bytes, std::uint32_t* written) override;
  plat::HRESULT Seek(std::int64_t distance, std::uint32_t origin, std::uint64_t* position) override;
  plat::HRESULT SetSize(std::uint64_t size) override;
  plat::HRESULT CopyTo(plat::IStream* target, std::uint64_t bytes, std::uint64_t* read,
                       std::uint64_t* written) override;
  plat::HRESULT Commit(std::uint32_t flags) override;
  plat::HRESULT Revert() override;
  // Both ignore the range and type and take or give the region lock.
  plat::HRESULT LockRegion(std::uint64_t offset, std::uint64_t bytes, std::uint32_t type) override;
  plat::HRESULT UnlockRegion(std::uint64_t offset, std::uint64_t bytes,
                             std::uint32_t type) override;
  // Type stream, the file's size and its write, access and creation times.
  plat::HRESULT Stat(plat::STATSTG* stat, std::uint32_t flags) override;
  plat::HRESULT Clone(plat::IStream** copy) override;

 private:
  friend bool CreateHandleStream(plat::fs::FileHandle handle, plat::IStream** stream);
  explicit FileHandleStream(plat::fs::FileHandle handle) : StreamObject(0), handle_(handle) {}
  ~FileHandleStream() override;

  bool HandleInvalid() const { return handle_ == plat::fs::INVALID_HANDLE_VALUE; }

  plat::fs::FileHandle handle_;
  std::mutex region_lock_;
};

// Wraps `handle` (taking it over) and stores the stream with one reference.
// Always true; a null `stream` leaves the handle with the caller.
bool CreateHandleStream(plat::fs::FileHandle handle, plat::IStream** stream);

// The stream of a handle just opened, held; empty when the open failed
// (INVALID_HANDLE_VALUE), with the open's last error left as it was.
inline plat::ComPtr<plat::IStream> HandleStream(plat::fs::FileHandle handle) {
  if (handle == plat::fs::INVALID_HANDLE_VALUE) return {};
  plat::ComPtr<plat::IStream> stream;
  CreateHandleStream(handle, stream.Receive());
  return stream;
}

}  // namespace kiln
