#include "kiln/stream/file_handle_stream.h"

#include "platform/fs/file_info.h"

namespace kiln {

using plat::E_FAIL;
using plat::E_HANDLE;
using plat::E_NOTIMPL;
using plat::E_POINTER;
using plat::HRESULT;
using plat::S_OK;

bool CreateHandleStream(plat::fs::FileHandle handle, plat::IStream** stream) {
  if (!stream) return true;
  auto* created = new FileHandleStream(handle);
  created->AddRef();
  *stream = created;
  return true;
}

FileHandleStream::~FileHandleStream() {
  if (!HandleInvalid()) plat::fs::CloseHandle(handle_);
  handle_ = plat::fs::INVALID_HANDLE_VALUE;
}

HRESULT FileHandleStream::Read(void* buffer, std::uint32_t bytes, std::uint32_t* read) {
  if (HandleInvalid()) return E_HANDLE;
  if (!buffer) return E_POINTER;
  std::size_t done = 0;
  const bool ok = plat::fs::ReadFile(handle_, buffer, bytes, &done);
  if (read) *read = static_cast<std::uint32_t>(done);
  return ok ? S_OK : E_FAIL;
}

HRESULT FileHandleStream::Write(const void* buffer, std::uint32_t bytes, std::uint32_t* written) {
  if (HandleInvalid()) return E_HANDLE;
  if (!buffer) return E_POINTER;
  std::size_t done = 0;
  const bool ok = plat::fs::WriteFile(handle_, buffer, bytes, &done);
  if (written) *written = static_cast<std::uint32_t>(done);
  return ok ? S_OK : E_FAIL;
}

HRESULT FileHandleStream::Seek(std::int64_t distance, std::uint32_t origin,
                               std::uint64_t* position) {
  if (HandleInvalid()) return E_HANDLE;
  if (origin > plat::STREAM_SEEK_END) return E_FAIL;
  return plat::fs::SetFilePointerEx(handle_, distance, position, origin) ? S_OK : E_FAIL;
}

HRESULT FileHandleStream::SetSize(std::uint64_t size) {
  if (HandleInvalid()) return E_HANDLE;
  const bool ok =
      plat::fs::SetFilePointerEx(handle_, static_cast<std::int64_t>(size), nullptr,
                                 plat::fs::FILE_BEGIN) &&
      plat::fs::SetEndOfFile(handle_);
  return ok ? S_OK : E_FAIL;
}

HRESULT FileHandleStream::CopyTo(plat::IStream*, std::uint64_t, std::uint64_t*, std::uint64_t*) {
  return E_NOTIMPL;
}

HRESULT FileHandleStream::Commit(std::uint32_t) {
  return plat::fs::FlushFileBuffers(handle_) ? S_OK : E_FAIL;
}

HRESULT FileHandleStream::Revert() { return E_NOTIMPL; }

HRESULT FileHandleStream::LockRegion(std::uint64_t, std::uint64_t, std::uint32_t) {
  region_lock_.lock();
  return S_OK;
}

HRESULT FileHandleStream::UnlockRegion(std::uint64_t, std::uint64_t, std::uint32_t) {
  region_lock_.unlock();
  return S_OK;
}

HRESULT FileHandleStream::Stat(plat::STATSTG* stat, std::uint32_t) {
  if (HandleInvalid()) return E_HANDLE;
  if (!stat) return E_POINTER;
  *stat = {};
  plat::fs::FileRecord info;
  if (!plat::fs::GetFileRecord(handle_, info)) return E_FAIL;
  stat->type = plat::STGTY_STREAM;
  stat->cbSize = info.size;
  stat->mtime = info.last_write_time;
  stat->atime = info.last_access_time;
  stat->ctime = info.creation_time;
  return S_OK;
}

HRESULT FileHandleStream::Clone(plat::IStream**) { return E_NOTIMPL; }

}  // namespace kiln
