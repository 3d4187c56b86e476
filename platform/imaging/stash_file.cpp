#include "platform/imaging/stash_file.h"

#include <algorithm>
#include <vector>

#include "platform/fs/file_operations.h"
#include "platform/fs/unique_file.h"
#include "platform/imaging/fs_image.h"

namespace plat::imaging {
namespace {

HRESULT LastErrorResult() { return HRESULT_FROM_WIN32(GetLastError()); }

}  // namespace

HRESULT StashFile::Create(const std::string& folder, std::shared_ptr<StashFile>* stash) {
  const std::string path = CreateUniqueFile(folder, "orvandel-stage-");
  if (path.empty()) return LastErrorResult();
  fs::ScopedHandle file(fs::CreateFile(path, fs::Access::ReadWrite, fs::Share::None, nullptr,
                                       fs::Disposition::OpenExisting));
  const HRESULT opened = file.Valid() ? S_OK : LastErrorResult();
  fs::DeleteFile(path);
  if (FAILED(opened)) return opened;
  stash->reset(new StashFile(std::move(file)));
  return S_OK;
}

HRESULT StashFile::Append(IStream* source, std::uint64_t size, std::uint64_t* offset) {
  HRESULT hr = source->Seek(0, STREAM_SEEK_SET, nullptr);
  if (FAILED(hr)) return hr;
  // Stays in the processor's cache between the read and the write (see
  // the image file's copy in the disc job).
  constexpr std::uint32_t kChunk = 128 * 1024;
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, size)));
  std::uint64_t copied = 0;
  while (SUCCEEDED(hr) && copied < size) {
    const auto want = static_cast<std::uint32_t>(std::min<std::uint64_t>(kChunk, size - copied));
    std::uint32_t got = 0;
    hr = source->Read(buffer.data(), want, &got);
    if (SUCCEEDED(hr) && got == 0) hr = IMAGE_E_SOURCE_CHANGED;
    if (SUCCEEDED(hr) && !fs::WriteFileAt(file_.Get(), buffer.data(), got, size_ + copied, nullptr))
      hr = LastErrorResult();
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
  std::size_t got = 0;
  if (!fs::ReadFileAt(file_.Get(), buffer, bytes, offset, &got)) return LastErrorResult();
  return got == bytes ? S_OK : IMAGE_E_SOURCE_CHANGED;
}

void StashFile::Shrink(std::uint64_t size) {
  if (fs::SetFilePointerEx(file_.Get(), static_cast<std::int64_t>(size), nullptr, fs::FILE_BEGIN) &&
      fs::SetEndOfFile(file_.Get()))
    size_ = size;
}

}  // namespace plat::imaging
