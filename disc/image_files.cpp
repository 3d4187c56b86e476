/*
 * Builds the ISO file names of a disc run and saves an image stream to disk. SaveImageStream
 * rewinds the stream, copies it through CopyStream into a uniquely named file in the target's
 * folder, flushes it, then renames it over the target. On any failure the partial file is deleted,
 * and the stream is rewound again either way.
 */
#include "disc/image_files.h"

#include <vector>

#include "platform/fs/file.h"
#include "platform/fs/file_operations.h"
#include "platform/fs/unique_file.h"

namespace discjob {

namespace {

plat::HRESULT LastErrorResult() {
  // Falls back to a write fault when no last error is set, so a failure never yields a success
  // code.
  return plat::HRESULT_FROM_WIN32(plat::LastErrorOr(plat::ERROR_WRITE_FAULT));
}

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  // "b.iso" gives ".", "/b.iso" gives "/", "a/b.iso" gives "a".
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Small enough to stay in the processor's cache between the read that fills
// it and the write that empties it: with 1 MiB the copy into the page cache
// ran from memory, and a 1 GiB image cost about a second more system time.
constexpr std::size_t kCopyBuffer = 128 * 1024;

plat::HRESULT CopyStream(plat::IStream* image, plat::fs::FileHandle file) {
  std::vector<char> buffer(kCopyBuffer);
  for (;;) {
    std::uint32_t read = 0;
    const plat::HRESULT hr = image->Read(buffer.data(), static_cast<std::uint32_t>(buffer.size()), &read);
    if (plat::FAILED(hr)) return hr;
    // A read of zero bytes marks the end of the stream.
    if (read == 0) return plat::S_OK;
    std::size_t written = 0;
    if (!plat::fs::WriteFile(file, buffer.data(), read, &written)) return LastErrorResult();
  }
}

}  // namespace

std::string IsoImagePath(const std::string& image_folder, const std::string& task_name,
                         const std::string& stamp, int disc) {
  std::string path = image_folder;
  // Folder "out", task "T", stamp S, disc 2 give "out/T-S-2.iso".
  if (path.empty() || path.back() != '/') path += '/';
  path.append(task_name).append("-").append(stamp).append("-").append(std::to_string(disc)).append(".iso");
  return path;
}

std::string ProposedIsoName(const std::string& task_name, int disc) {
  std::string name = task_name;
  name.append("-").append(std::to_string(disc)).append(".iso");
  return name;
}

plat::HRESULT SaveImageStream(plat::IStream* image, const std::string& path) {
  // Rewinds first, so the copy starts at the image's beginning wherever earlier readers left it.
  plat::HRESULT hr = image->Seek(0, plat::STREAM_SEEK_SET, nullptr);
  if (plat::FAILED(hr)) return hr;
  const std::string partial = plat::CreateUniqueFile(FolderOf(path), ".iso");
  if (partial.empty()) return LastErrorResult();
  {
    // TruncateExisting opens the file CreateUniqueFile already made instead of creating another.
    plat::fs::ScopedHandle file(plat::fs::CreateFile(partial, plat::fs::Access::Write, plat::fs::Share::None,
                                                     nullptr, plat::fs::Disposition::TruncateExisting));
    hr = file.Valid() ? CopyStream(image, file.Get()) : LastErrorResult();
    // Flushes before the rename, so the data reaches storage before it replaces the old image.
    if (plat::SUCCEEDED(hr) && !plat::fs::FlushFileBuffers(file.Get())) hr = LastErrorResult();
  }
  if (plat::SUCCEEDED(hr) && !plat::fs::MoveFileEx(partial, path, plat::fs::MOVEFILE_REPLACE_EXISTING))
    hr = LastErrorResult();
  if (plat::FAILED(hr)) plat::fs::DeleteFile(partial);
  const plat::HRESULT rewound = image->Seek(0, plat::STREAM_SEEK_SET, nullptr);
  // A save failure outranks the rewind's result; after a successful save, a failed rewind is
  // returned.
  return plat::FAILED(hr) ? hr : rewound;
}

}  // namespace discjob
