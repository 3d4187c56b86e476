#include "platform/imaging/local_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "platform/imaging/fs_image.h"
#include "platform/imaging/stream_object.h"

namespace plat::imaging {
namespace {

HRESULT LastErrnoResult() { return HRESULT_FROM_WIN32(SetLastErrorFromErrno()); }

// A read stream over an open file descriptor.
class FileReadStream final : public ReadOnlyStream {
 public:
  explicit FileReadStream(int fd) : fd_(fd) {}

  HRESULT Read(void* buffer, std::uint32_t bytes, std::uint32_t* read) override {
    std::uint32_t total = 0;
    while (total < bytes) {
      const ssize_t got = ::read(fd_, static_cast<char*>(buffer) + total, bytes - total);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        if (read) *read = total;
        return LastErrnoResult();
      }
      if (got == 0) break;
      total += static_cast<std::uint32_t>(got);
    }
    if (read) *read = total;
    return S_OK;
  }

  HRESULT Seek(std::int64_t distance, std::uint32_t origin, std::uint64_t* position) override {
    static constexpr int kWhence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
    if (origin > STREAM_SEEK_END) return E_INVALIDARG;
    const off_t at = ::lseek(fd_, distance, kWhence[origin]);
    if (at < 0) return LastErrnoResult();
    if (position) *position = static_cast<std::uint64_t>(at);
    return S_OK;
  }

  HRESULT Stat(STATSTG* stat, std::uint32_t) override {
    if (!stat) return E_POINTER;
    struct stat info {};
    if (::fstat(fd_, &info) != 0) return LastErrnoResult();
    *stat = STATSTG{};
    stat->type = STGTY_STREAM;
    stat->cbSize = static_cast<std::uint64_t>(info.st_size);
    stat->mtime = FileTimeFromUnix(info.st_mtim.tv_sec, info.st_mtim.tv_nsec);
    stat->atime = FileTimeFromUnix(info.st_atim.tv_sec, info.st_atim.tv_nsec);
    stat->ctime = stat->mtime;
    return S_OK;
  }

 private:
  ~FileReadStream() override { ::close(fd_); }
  int fd_;
};

// Writes all of `bytes` at `offset`.
HRESULT WriteAllAt(int fd, const std::uint8_t* data, std::size_t bytes, std::uint64_t offset) {
  while (bytes > 0) {
    const ssize_t put = ::pwrite(fd, data, bytes, static_cast<off_t>(offset));
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return LastErrnoResult();
    data += put;
    bytes -= static_cast<std::size_t>(put);
    offset += static_cast<std::uint64_t>(put);
  }
  return S_OK;
}

}  // namespace

HRESULT OpenFileReadStream(const std::string& path, IStream** stream) {
  if (!stream) return E_POINTER;
  *stream = nullptr;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return LastErrnoResult();
  *stream = new FileReadStream(fd);
  return S_OK;
}

bool IsExistingDirectory(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

HRESULT StashFile::Create(const std::string& folder, std::shared_ptr<StashFile>* stash) {
  std::string name = folder + "/orvandel-stage-XXXXXX";
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return LastErrnoResult();
  ::unlink(name.c_str());
  stash->reset(new StashFile(fd));
  return S_OK;
}

StashFile::~StashFile() { ::close(fd_); }

HRESULT StashFile::Append(IStream* source, std::uint64_t size, std::uint64_t* offset) {
  HRESULT hr = source->Seek(0, STREAM_SEEK_SET, nullptr);
  if (FAILED(hr)) return hr;
  constexpr std::uint32_t kChunk = 1 << 20;
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, size)));
  std::uint64_t copied = 0;
  while (SUCCEEDED(hr) && copied < size) {
    const auto want = static_cast<std::uint32_t>(std::min<std::uint64_t>(kChunk, size - copied));
    std::uint32_t got = 0;
    hr = source->Read(buffer.data(), want, &got);
    if (SUCCEEDED(hr) && got == 0) hr = IMAGE_E_SOURCE_CHANGED;
    if (SUCCEEDED(hr)) hr = WriteAllAt(fd_, buffer.data(), got, size_ + copied);
    copied += got;
  }
  if (FAILED(hr)) {
    Shrink(size_);
    return hr;
  }
  *offset = size_;
  size_ += size;
  return S_OK;
}

HRESULT StashFile::ReadAt(std::uint64_t offset, void* buffer, std::size_t bytes) const {
  auto* out = static_cast<std::uint8_t*>(buffer);
  while (bytes > 0) {
    const ssize_t got = ::pread(fd_, out, bytes, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return LastErrnoResult();
    if (got == 0) return IMAGE_E_SOURCE_CHANGED;
    out += got;
    bytes -= static_cast<std::size_t>(got);
    offset += static_cast<std::uint64_t>(got);
  }
  return S_OK;
}

void StashFile::Shrink(std::uint64_t size) {
  if (::ftruncate(fd_, static_cast<off_t>(size)) == 0) size_ = size;
}

}  // namespace plat::imaging
