/*
 * Opens a file once to check that it can be read and to record its size, times and change stamp,
 * then hands back a stream that opens the file again only while it is being read. After
 * construction only file_ and position_ change, and Read, Seek and Stat all go by the recorded
 * size. Read calls Reopen when no handle is held, and lets the handle go on the Read that reaches
 * the size or fails. StillAsOpened compares the stamp both on reopening and at that last Read.
 */
#include "platform/fs/lazy_file_stream.h"

#include <algorithm>

#include "platform/base/read_only_stream.h"
#include "platform/base/stream_position.h"
#include "platform/fs/file.h"
#include "platform/fs/file_info.h"

namespace plat::fs {
namespace {

FileHandle OpenForReading(const std::string& path) {
  // Sharing read and write lets others keep using the file; a change they make shows as a moved
  // stamp rather than as a refused open.
  return CreateFile(path, Access::Read, Share::ReadWrite, nullptr, Disposition::OpenExisting,
                    FILE_FLAG_SEQUENTIAL_SCAN);
}

// Whether the open file still has the stamp taken at the first open; false
// with 1006 when it moved.
bool StillAsOpened(FileHandle file, const FileChangeStamp& stamp) {
  OpenFileDetails now;
  if (!GetOpenFileDetails(file, now)) return false;
  return now.stamp == stamp || FailWith(ERROR_FILE_INVALID);
}

class LazyFileStream final : public ReadOnlyStream {
 public:
  LazyFileStream(std::string path, const FileRecord& info,
                 const FileChangeStamp& stamp)
      : path_(std::move(path)), info_(info), stamp_(stamp) {}

  HRESULT Read(void* buffer, std::uint32_t bytes, std::uint32_t* read) override {
    if (read) *read = 0;
    if (!buffer) return E_POINTER;
    // Nothing is opened at or past the recorded size: a file recorded with size 0 answers every
    // Read with 0 bytes and S_OK.
    if (bytes == 0 || position_ >= info_.size) return S_OK;
    if (!file_.Valid() && !Reopen()) return E_FAIL;
    const auto wanted =
        static_cast<std::size_t>(std::min<std::uint64_t>(bytes, info_.size - position_));
    std::size_t got = 0;
    const bool ok = ReadFileAt(file_.Get(), buffer, wanted, position_, &got);
    position_ += got;
    if (read) *read = static_cast<std::uint32_t>(got);
    // Only a complete read that leaves bytes still to come keeps the handle open for the next
    // Read.
    if (ok && got == wanted && position_ < info_.size) return S_OK;
    // The read that reaches the size, or fails: the file is let go. One
    // that ends before its size was cut; one read to its end must still be
    // the file first opened.
    const bool whole = ok && (got == wanted || FailWith(ERROR_FILE_INVALID)) &&
                       StillAsOpened(file_.Get(), stamp_);
    // Keeps the error from the read or the stamp check through the handle's close.
    const LastErrorKeeper keep;
    file_.Reset();
    // Bytes already read are counted in position_ and *read even when E_FAIL is returned.
    return whole ? S_OK : E_FAIL;
  }

  HRESULT Seek(std::int64_t distance, std::uint32_t origin, std::uint64_t* position) override {
    if (!SeekTarget(distance, origin, position_, info_.size, &position_)) {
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
    stat->cbSize = info_.size;
    stat->mtime = info_.last_write_time;
    stat->atime = info_.last_access_time;
    stat->ctime = info_.creation_time;
    return S_OK;
  }

 private:
  ~LazyFileStream() override = default;

  bool Reopen() {
    ScopedHandle file(OpenForReading(path_));
    if (!file.Valid() || !StillAsOpened(file.Get(), stamp_)) return false;
    file_ = std::move(file);
    return true;
  }

  const std::string path_;
  const FileRecord info_;
  const FileChangeStamp stamp_;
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
  FileRecord info;
  OpenFileDetails details;
  if (!GetFileRecord(file.Get(), info) || !GetOpenFileDetails(file.Get(), details))
    return false;
  if (info.attributes & FILE_ATTRIBUTE_DIRECTORY) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  *stream = new LazyFileStream(path, info, details.stamp);
  return true;
}

}  // namespace plat::fs
