#pragma once
// QvaArchiveSource: a QVA archive opened for reading, its trailer checked
// against the archive's size before anything else is read, and positioned
// reads that several threads may issue at once (the index walk on the
// caller's thread, the stream data on a reader stage's worker): each read
// names its offset, so no shared file position needs a lock.
//
//   QvaArchiveSource archive;
//   if (!archive.Open(path)) ...            13: not a QVA archive or its trailer does not fit
//   if (!archive.CheckPassword(pw)) ...     6001
//   QvaIndexWalker index(archive);          the entries (qva_index_walker.h)

#include <cstdint>
#include <string>
#include <string_view>

#include "kiln/qva/qva_format.h"
#include "platform/fs/file.h"

namespace kiln::qva {

class QvaArchiveSource {
 public:
  // Opens share-read and reads the trailer. 13 when the archive is shorter
  // than a trailer, the magic or version is wrong, the index would start
  // past the trailer, or the counts need more index than there is.
  bool Open(const std::string& path);
  void Close() { file_.Reset(); }
  bool IsOpen() const { return file_.Valid(); }

  // 6001 unless the password (empty = none) matches the trailer's check.
  bool CheckPassword(std::string_view password) const;

  const QvaTrailer& Trailer() const { return trailer_; }
  std::uint64_t IndexOffset() const { return trailer_.index_offset; }
  // Where the index ends: the trailer's first byte.
  std::uint64_t IndexEnd() const { return size_ - kTrailerSize; }

  // Reads exactly `length` bytes at `offset`; 38 when the archive ends
  // first (it was cut short since it was opened).
  bool ReadAt(std::uint64_t offset, void* buffer, std::size_t length) const;

 private:
  plat::fs::ScopedHandle file_;
  std::uint64_t size_ = 0;
  QvaTrailer trailer_;
};

}  // namespace kiln::qva
