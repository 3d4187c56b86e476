#include "platform/fs/internal/attribute_stream.h"

#include <sys/xattr.h>

#include <algorithm>
#include <cstring>

#include "platform/base/stream_position.h"
#include "platform/fs/internal/posix.h"

namespace plat::fs::internal {

AttributeStream::AttributeStream(std::string path, std::string attribute, std::string value,
                                 bool writable)
    : StreamObject(1),
      path_(std::move(path)),
      attribute_(std::move(attribute)),
      value_(std::move(value)),
      writable_(writable) {}

HRESULT AttributeStream::Read(void* buffer, std::uint32_t bytes, std::uint32_t* read) {
  if (!buffer) return E_POINTER;
  const std::uint64_t available = position_ < value_.size() ? value_.size() - position_ : 0;
  const auto count = static_cast<std::uint32_t>(std::min<std::uint64_t>(bytes, available));
  if (count) std::memcpy(buffer, value_.data() + position_, count);
  position_ += count;
  if (read) *read = count;
  return S_OK;
}

HRESULT AttributeStream::Write(const void* buffer, std::uint32_t bytes, std::uint32_t* written) {
  if (written) *written = 0;
  if (!buffer) return E_POINTER;
  if (!writable_) return E_ACCESSDENIED;
  if (FAILED(Failed())) return E_FAIL;
  const std::uint64_t end = position_ + bytes;
  if (end > kMaxAttributeValue) return Abandon(ERROR_EA_TABLE_FULL);
  if (end > value_.size()) value_.resize(static_cast<std::size_t>(end));
  std::memcpy(value_.data() + position_, buffer, bytes);
  if (const HRESULT stored = Store(); FAILED(stored)) return stored;
  position_ = end;
  if (written) *written = bytes;
  return S_OK;
}

HRESULT AttributeStream::Seek(std::int64_t distance, std::uint32_t origin,
                              std::uint64_t* position) {
  if (!SeekTarget(distance, origin, position_, value_.size(), &position_)) return E_FAIL;
  if (position) *position = position_;
  return S_OK;
}

HRESULT AttributeStream::SetSize(std::uint64_t size) {
  if (!writable_) return E_ACCESSDENIED;
  if (FAILED(Failed())) return E_FAIL;
  if (size > kMaxAttributeValue) return Abandon(ERROR_EA_TABLE_FULL);
  value_.resize(static_cast<std::size_t>(size));
  return Store();
}

HRESULT AttributeStream::CopyTo(IStream*, std::uint64_t, std::uint64_t*, std::uint64_t*) {
  return E_NOTIMPL;
}

HRESULT AttributeStream::Commit(std::uint32_t) { return Failed(); }

HRESULT AttributeStream::Revert() { return E_NOTIMPL; }

HRESULT AttributeStream::LockRegion(std::uint64_t, std::uint64_t, std::uint32_t) { return S_OK; }

HRESULT AttributeStream::UnlockRegion(std::uint64_t, std::uint64_t, std::uint32_t) { return S_OK; }

HRESULT AttributeStream::Stat(STATSTG* stat, std::uint32_t) {
  if (!stat) return E_POINTER;
  *stat = {};
  stat->type = STGTY_STREAM;
  stat->cbSize = value_.size();
  struct statx st {};
  if (StatOf(FileRef::Of(path_), st)) {
    stat->mtime = FileTimeOf(st.stx_mtime);
    stat->atime = FileTimeOf(st.stx_atime);
    stat->ctime = CreationTimeOf(st);
  }
  return S_OK;
}

HRESULT AttributeStream::Clone(IStream**) { return E_NOTIMPL; }

HRESULT AttributeStream::Store() {
  if (SetAttribute(FileRef::Of(path_), attribute_.c_str(), value_.data(), value_.size()) == 0)
    return S_OK;
  FailStoringAttribute();
  return Abandon(GetLastError());
}

HRESULT AttributeStream::Abandon(DWORD code) {
  failure_ = code;
  RemoveAttribute(FileRef::Of(path_), attribute_.c_str());
  return Failed();
}

HRESULT AttributeStream::Failed() const {
  if (failure_ == ERROR_SUCCESS) return S_OK;
  SetLastError(failure_);
  return E_FAIL;
}

}  // namespace plat::fs::internal
