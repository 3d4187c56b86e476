#pragma once
// ZipReader: the entries of a ZIP archive from its central directory, and
// the plain data of one entry, inflated and checked against its CRC-32 and
// size. It reads what the archive writer of this program produces -- stored
// and deflated entries, zip64 sizes, counts and offsets, names in the ANSI
// code page with the Unicode Path extra field, or UTF-8 names -- and what
// other tools write in the same forms.
//
//   ZipReader zip;
//   if (!zip.Open(path)) ...               13: not a ZIP archive, or its records do not fit
//   for (const ZipEntry& entry : zip.Entries()) ...
//   zip.ReadEntry(entry, sink)             the entry's plain bytes, piece by piece
//
// The archive is outside input: every record is checked against the
// archive's size before it is believed, nothing is allocated from a count
// or size that was not checked against the bytes there are, and an entry
// whose data does not inflate to exactly its recorded size and CRC is
// damaged. Encrypted entries and methods other than stored and deflated
// are not read (ERROR_NOT_SUPPORTED).

#include <cstdint>
#include <string>
#include <vector>

#include "kiln/gzip/inflate_region.h"
#include "platform/fs/file.h"

namespace kiln::zip {

struct ZipEntry {
  std::string name;  // UTF-8, "/" between parts; a folder's ends with "/"
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::uint16_t dos_time = 0;
  std::uint16_t dos_date = 0;
  std::uint32_t crc = 0;
  std::uint64_t compressed_size = 0;
  std::uint64_t uncompressed_size = 0;
  std::uint64_t local_header_offset = 0;

  bool IsFolder() const { return !name.empty() && name.back() == '/'; }
};

class ZipReader {
 public:
  // Opens share-read and reads the whole central directory. False with the
  // last error: the system's code, or 13 when the archive is unsound.
  bool Open(const std::string& path);
  const std::vector<ZipEntry>& Entries() const { return entries_; }

  // Hands the entry's plain data to `sink`. Complete only when the data
  // filled its stored size exactly and matched the recorded size and CRC;
  // Damaged (13, or 50 for an entry this reader does not read) otherwise.
  InflateStatus ReadEntry(const ZipEntry& entry, const PlainSink& sink) const;

 private:
  bool ReadEndRecords(std::uint64_t& directory_offset, std::uint64_t& directory_size,
                      std::uint64_t& entry_count);
  bool ReadDirectory(std::uint64_t offset, std::uint64_t size, std::uint64_t count);

  plat::fs::ScopedHandle file_;
  std::uint64_t size_ = 0;
  std::uint64_t data_end_ = 0;  // where the central directory begins
  std::vector<ZipEntry> entries_;
};

}  // namespace kiln::zip
