// FilesIdentical and its two ways of comparing content: both files read
// piece by piece up to the first difference (one volume; large pieces read
// by both cores at once) or two CRC threads (two volumes, read at once).

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <system_error>
#include <thread>

#include "folder/fs_helpers.h"
#include "kiln/checksum/crc32.h"
#include "platform/fs/file_info.h"
#include "platform/fs/named_streams.h"
#include "platform/security/dacl.h"

namespace folderjob {
namespace {

namespace fs = plat::fs;

constexpr std::size_t kCompareBufferSize = 0x400000;
constexpr std::size_t kFirstPiece = 0x10000;
constexpr std::size_t kParallelPiece = 0x100000;
constexpr std::size_t kCrcBufferSize = 0x200000;
constexpr std::size_t kPageSize = 4096;

// A page-aligned buffer, as the unbuffered reads of the comparison expect.
class PageBuffer {
 public:
  explicit PageBuffer(std::size_t size)
      : data_(static_cast<char*>(std::aligned_alloc(kPageSize, size))) {}
  char* Get() const { return data_.get(); }
  explicit operator bool() const { return data_ != nullptr; }

 private:
  struct Free {
    void operator()(char* data) const { std::free(data); }
  };
  std::unique_ptr<char, Free> data_;
};

bool OutOfMemory() {
  plat::SetLastError(plat::ERROR_NOT_ENOUGH_MEMORY);
  return false;
}

fs::FileHandle OpenForComparison(const FileAt& file, fs::ComparedFileDetails& details) {
  if (file.folder == fs::INVALID_HANDLE_VALUE)
    return fs::OpenFileForComparison(file.path, details);
  return fs::OpenFileForComparison(file.folder, std::string(file.name), details);
}

// Mode, owner and group come with the details; the ACL needs one more look
// at each file.
bool SameRights(fs::FileHandle a, const fs::ComparedFileDetails& details_a, fs::FileHandle b,
                const fs::ComparedFileDetails& details_b) {
  if (details_a.mode != details_b.mode || details_a.owner != details_b.owner ||
      details_a.group != details_b.group)
    return false;
  std::vector<std::uint8_t> acl_a, acl_b;
  return plat::security::GetAccessAcl(a, acl_a) && plat::security::GetAccessAcl(b, acl_b) &&
         acl_a == acl_b;
}

// Reads both files at once in two threads and compares their CRC-32s.
bool CrcsMatch(fs::FileHandle a, fs::FileHandle b) {
  FileCrcRecord record_a{a, 0}, record_b{b, 0};
  DWORD code_a = 0, code_b = 0;
  std::thread reader([&] { code_a = FileCrcWorker(record_a); });
  code_b = FileCrcWorker(record_b);
  reader.join();
  plat::SetLastError(code_a != 0 ? code_a : code_b);
  return code_a == 0 && code_b == 0 && record_a.crc == record_b.crc;
}

// The next piece of both files; the second is read on a helper thread when
// the piece is large enough for the second core to pay for the thread.
bool ReadBoth(fs::FileHandle a, fs::FileHandle b, char* into_a, char* into_b, std::size_t bytes,
              std::size_t& got_a, std::size_t& got_b) {
  if (bytes >= kParallelPiece) {
    bool read_b = false;
    DWORD code_b = plat::ERROR_SUCCESS;
    try {
      std::thread helper([&] {
        read_b = fs::ReadFile(b, into_b, bytes, &got_b);
        code_b = plat::GetLastError();
      });
      const bool read_a = fs::ReadFile(a, into_a, bytes, &got_a);
      helper.join();
      if (!read_a) return false;
      plat::SetLastError(code_b);
      return read_b;
    } catch (const std::system_error&) {
      // No thread to be had: both on this one.
    }
  }
  return fs::ReadFile(a, into_a, bytes, &got_a) && fs::ReadFile(b, into_b, bytes, &got_b);
}

// How much to read next: the first piece is small, since a file that
// differs mostly does so near its start; after that as much as is left of
// the `size` both files had when opened (0: not known: full pieces), up to
// the buffer, and once that is read, small pieces that should find both
// ends (and read on, if a file grew meanwhile).
std::size_t NextPiece(std::uint64_t size, std::uint64_t done) {
  if (done == 0) return static_cast<std::size_t>(size == 0 ? kFirstPiece : std::min<std::uint64_t>(kFirstPiece, size));
  if (size == 0) return kCompareBufferSize;
  if (size > done) return static_cast<std::size_t>(std::min<std::uint64_t>(kCompareBufferSize, size - done));
  return kFirstPiece;
}

// Compares piece by piece and stops at the first difference; `size` as for
// NextPiece.
bool ContentsMatch(fs::FileHandle first, fs::FileHandle second, std::uint64_t size) {
  if (first == fs::INVALID_HANDLE_VALUE || second == fs::INVALID_HANDLE_VALUE) {
    plat::SetLastError(plat::ERROR_INVALID_PARAMETER);
    return false;
  }
  // The buffers live as long as the comparing thread: a generation run
  // compares every unchanged file, and two fresh 4 MiB mappings per file,
  // faulted in anew each time, cost more than the reads themselves.
  thread_local const PageBuffer buffer_a(kCompareBufferSize), buffer_b(kCompareBufferSize);
  if (!buffer_a || !buffer_b) return OutOfMemory();
  for (std::uint64_t done = 0;;) {
    std::size_t got_a = 0, got_b = 0;
    if (!ReadBoth(first, second, buffer_a.Get(), buffer_b.Get(), NextPiece(size, done), got_a,
                  got_b))
      return false;
    if (got_a != got_b) return false;
    if (got_a == 0) return true;
    if (std::memcmp(buffer_a.Get(), buffer_b.Get(), got_a) != 0) return false;
    done += got_a;
  }
}

// The main streams: one volume is compared piece by piece, two volumes are
// read whole at once -- unless the files fit one read, where a second
// thread gains nothing.
bool MainStreamsMatch(fs::FileHandle a, fs::FileHandle b, bool same_volume, std::uint64_t size) {
  if (!same_volume && size > kCompareBufferSize) return CrcsMatch(a, b);
  plat::SetLastError(plat::ERROR_SUCCESS);
  return ContentsMatch(a, b, size);
}

bool NamedStreamsMatch(const std::string& a, const std::string& b,
                       const std::vector<fs::StreamInfo>& streams) {
  std::string value_a, value_b;
  for (const fs::StreamInfo& stream : streams) {
    if (!fs::ReadNamedStream(a, stream.name, value_a) ||
        !fs::ReadNamedStream(b, stream.name, value_b) ||
        value_a != value_b) {
      plat::SetLastError(plat::ERROR_SUCCESS);
      return false;
    }
  }
  plat::SetLastError(plat::ERROR_SUCCESS);
  return true;
}

}  // namespace

bool FilesIdentical(const std::string& a, const std::string& b, bool include_streams,
                    bool include_rights) {
  return FilesIdentical(FileAt{a}, FileAt{b}, include_streams, include_rights);
}

bool FilesIdentical(const FileAt& a, const FileAt& b, bool include_streams, bool include_rights) {
  fs::ComparedFileDetails details_a, details_b;
  fs::ScopedHandle file_a(OpenForComparison(a, details_a));
  if (!file_a.Valid()) return false;
  fs::ScopedHandle file_b(OpenForComparison(b, details_b));
  if (!file_b.Valid()) return false;
  // What differs without reading a byte is looked at first: a changed file
  // mostly has another time or size.
  if (details_a.last_write_time != details_b.last_write_time || details_a.size != details_b.size)
    return false;
  if (include_rights && !SameRights(file_a.Get(), details_a, file_b.Get(), details_b))
    return false;
  std::vector<fs::StreamInfo> streams;
  if (include_streams && !fs::ListNamedStreams(file_a.Get(), streams)) return false;
  return MainStreamsMatch(file_a.Get(), file_b.Get(), details_a.volume_id == details_b.volume_id,
                          details_a.size) &&
         NamedStreamsMatch(a.path, b.path, streams);
}

bool CompareOpenFiles(fs::FileHandle first, fs::FileHandle second) {
  return ContentsMatch(first, second, 0);
}

DWORD FileCrcWorker(FileCrcRecord& record) {
  const PageBuffer buffer(kCrcBufferSize);
  if (!buffer) return plat::ERROR_NOT_ENOUGH_MEMORY;
  record.crc = 0;
  for (;;) {
    std::size_t got = 0;
    if (!fs::ReadFile(record.file, buffer.Get(), kCrcBufferSize, &got)) return plat::GetLastError();
    if (got == 0) return plat::ERROR_SUCCESS;
    record.crc = kiln::Crc32Update(buffer.Get(), got, record.crc);
  }
}

}  // namespace folderjob
