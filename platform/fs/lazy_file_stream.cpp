#include "platform/fs/lazy_file_stream.h"

#include "platform/base/read_only_stream.h"
#include "platform/base/stream_position.h"
#include "platform/fs/file.h"
#include "platform/fs/file_info.h"

namespace plat::fs {
namespace {

FileHandle OpenForReading(const std::string& path) {
  return CreateFile(path, Access::Read, Share::ReadWrite, nullptr, Disposition::OpenExisting,
                    FILE_FLAG_SEQUENTIAL_SCAN);
}

bool SameFile(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) {
  return a.volumeId == b.volumeId && a.fileId == b.fileId;
}

class LazyFileStream final : public ReadOnlyStream {
 public:
  LazyFileStream(std::string path, const BY_HANDLE_FILE_INFORMATION& info)
      : path_(std::move(path)), info_(info) {}

  HRESULT Read(void* buffer, std::uint32_t bytes, std::uint32_t* read) override {
    if (read) *read = 0;
    if (!buffer) return E_POINTER;
    if (bytes == 0) return S_OK;
    if (!file_.Valid() && !Reopen()) return E_FAIL;
    std::size_t got = 0;
    const bool ok = ReadFileAt(file_.Get(), buffer, bytes, position_, &got);
    position_ += got;
    if (read) *read = static_cast<std::uint32_t>(got);
    if (!ok) return E_FAIL;
    if (got < bytes || position_ >= info_.nFileSize) file_.Reset();
    return S_OK;
  }

  HRESULT Seek(std::int64_t distance, std::uint32_t origin, std::uint64_t* position) override {
    if (!SeekTarget(distance, origin, position_, info_.nFileSize, &position_)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return E_FAIL;
    }
    if (position) *position = position_;
    return S_OK;
  }

  HRESULT Stat(STATSTG* stat, std::uint32_t) override {
    if (!stat) return E_POINTER;
    *stat = STATSTG{};
    stat->type = STGTY_STREAM;
    stat->cbSize = info_.nFileSize;
    stat->mtime = info_.ftLastWriteTime;
    stat->atime = info_.ftLastAccessTime;
    stat->ctime = info_.ftCreationTime;
    return S_OK;
  }

 private:
  ~LazyFileStream() override = default;

  bool Reopen() {
    ScopedHandle file(OpenForReading(path_));
    if (!file.Valid()) return false;
    BY_HANDLE_FILE_INFORMATION now;
    if (!GetFileInformationByHandle(file.Get(), now)) return false;
    if (!SameFile(now, info_)) {
      SetLastError(ERROR_FILE_INVALID);
      return false;
    }
    file_ = std::move(file);
    return true;
  }

  const std::string path_;
  const BY_HANDLE_FILE_INFORMATION info_;
  ScopedHandle file_;
  std::uint64_t position_ = 0;
};

}  // namespace

bool OpenLazyFileStream(const std::string& path, IStream** stream) {
  if (!stream) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  *stream = nullptr;
  const ScopedHandle file(OpenForReading(path));
  if (!file.Valid()) return false;
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(file.Get(), info)) return false;
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  *stream = new LazyFileStream(path, info);
  return true;
}

}  // namespace plat::fs
