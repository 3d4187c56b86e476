/*
 * Compares a source file's bytes with its backup in two ways: against a second plain file on disk,
 * or against plain bytes a reader pushes through a sink. Both open files through OpenForReading
 * and report any open, size or read failure as Unreadable, naming the failing side.
 */
#include "check/content_compare.h"

#include <cstring>
#include <vector>

#include "folder/fs_helpers.h"
#include "platform/base/error.h"
#include "platform/fs/file.h"

namespace check {
namespace {

namespace fs = plat::fs;

// Read sharing first; a file someone has open for writing is read anyway,
// as the backup itself reads it.
fs::ScopedHandle OpenForReading(const std::string& path) {
  // Tries read sharing first, and read-write sharing only if that fails, e.g. when another process
  // holds the file open for writing.
  for (const fs::Share share : {fs::Share::Read, fs::Share::ReadWrite}) {
    fs::ScopedHandle handle(fs::CreateFile(path, fs::Access::Read, share, nullptr,
                                           fs::Disposition::OpenExisting, fs::FILE_FLAG_SEQUENTIAL_SCAN));
    if (handle.Valid()) return handle;
  }
  return fs::ScopedHandle();
}

Verdict Unreadable(const char* side, const plat::Error& error) {
  return {Verdict::Unreadable, std::string(side) + ": " + plat::ErrorMessage(error)};
}

}  // namespace

Verdict CompareFileContents(const std::string& source, const std::string& copy) {
  const fs::ScopedHandle source_file = OpenForReading(source);
  if (!source_file.Valid()) return Unreadable("source", plat::LastError());
  const fs::ScopedHandle copy_file = OpenForReading(copy);
  if (!copy_file.Valid()) return Unreadable("backup", plat::LastError());
  const plat::Result<std::uint64_t> source_size = fs::FileSize(source_file.Get());
  if (!source_size) return Unreadable("size", source_size.error());
  const plat::Result<std::uint64_t> copy_size = fs::FileSize(copy_file.Get());
  if (!copy_size) return Unreadable("size", copy_size.error());
  // Equal sizes are checked first, so a size difference is found without reading any bytes.
  if (*source_size != *copy_size) return {Verdict::SizeDiffers, {}};
  // The last error is cleared so that, after CompareOpenFiles returns false, a still-clear error
  // means the bytes differ and not that a read failed.
  plat::SetLastError(plat::ERROR_SUCCESS);
  if (folderjob::CompareOpenFiles(source_file.Get(), copy_file.Get())) return {};
  if (plat::GetLastError() != plat::ERROR_SUCCESS) return Unreadable("read", plat::LastError());
  return {Verdict::ContentDiffers, {}};
}

// Reads the source in step with the backup: each chunk the reader hands over is matched against
// the same length read from the source, so only one chunk is buffered. A false return from the
// sink stops the reader.
Verdict CompareWithReader(const std::string& source,
                          const std::function<kiln::InflateStatus(const kiln::PlainSink&)>& read_backup) {
  const fs::ScopedHandle source_file = OpenForReading(source);
  if (!source_file.Valid()) return Unreadable("source", plat::LastError());
  std::vector<std::uint8_t> expected;
  bool source_failed = false;
  const kiln::PlainSink sink = [&](const std::uint8_t* data, std::size_t length) {
    expected.resize(length);
    std::size_t got = 0;
    if (!fs::ReadFile(source_file.Get(), expected.data(), length, &got)) {
      source_failed = true;
      return false;
    }
    // A short read means the source ended first, which counts as a content difference.
    return got == length && std::memcmp(expected.data(), data, length) == 0;
  };
  switch (read_backup(sink)) {
    case kiln::InflateStatus::Complete: {
      // The backup ended: so must the source.
      std::uint8_t more = 0;
      std::size_t got = 0;
      // After the backup ends, one more byte is read: 0 bytes means both ended together, and any
      // byte means the source is longer.
      if (!fs::ReadFile(source_file.Get(), &more, 1, &got)) return Unreadable("source", plat::LastError());
      return got == 0 ? Verdict{} : Verdict{Verdict::ContentDiffers, {}};
    }
    case kiln::InflateStatus::Stopped:
      // Stopped comes from the sink, either on a source read error or on a mismatch; source_failed
      // tells the two apart.
      return source_failed ? Unreadable("source", plat::LastError()) : Verdict{Verdict::ContentDiffers, {}};
    case kiln::InflateStatus::Damaged:
    case kiln::InflateStatus::ReadFailed:
      break;
  }
  return Unreadable("backup", plat::LastError());
}

}  // namespace check
