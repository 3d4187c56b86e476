/*
 * Reads a ZIP archive's central directory into a list of entries, and copies or inflates one
 * entry's data into a sink, checking it against the recorded size and CRC. Open clears the list,
 * opens the file and gets its size. ReadEndRecords then finds the end record, and the zip64
 * records when markers ask for them, to learn the directory's offset, size and count.
 * ReadDirectory parses each central record, and ReadExtraFields and ApplyZip64Extra fill in the
 * zip64 values and the Unicode Path name. data_end_, set from the directory offset, bounds every
 * later offset, so ReadEntry depends on a successful Open. Failures set the thread's last error.
 */
#include "kiln/zip/zip_reader.h"

#include <algorithm>
#include <cstring>

#include "kiln/buffers/little_endian.h"
#include "kiln/checksum/crc32.h"
#include "kiln/zip/zip_records.h"
#include "platform/text/encoding.h"

namespace kiln::zip {
namespace {

using namespace kiln::zip::pack;  // the record layouts the writer uses

// The end record's comment length is a 16-bit field, so the record starts at most kEndSize plus
// this many bytes before the archive's end.
constexpr std::size_t kMaxComment = 0xFFFF;
constexpr std::uint16_t kFlagEncrypted = 0x0001;

template <class T>
T At(const std::uint8_t* bytes, std::size_t offset) {
  return LoadLittleEndian<T>(bytes + offset);
}

// Sets ERROR_INVALID_DATA as the last error and returns false, so each failed check can end with
// one return statement.
bool Unsound() {
  plat::SetLastError(plat::ERROR_INVALID_DATA);
  return false;
}

// The zip64 extra field's values replace, in this order, the fields that
// hold the marker.
bool ApplyZip64Extra(const std::uint8_t* data, std::size_t size, ZipEntry& entry,
                     bool usize_marked, bool csize_marked, bool offset_marked) {
  // Each marked field takes the next 8 bytes and unmarked fields take none. With only the offset
  // marked, bytes 0 to 7 are the offset; with all three marked, the offset is at byte 16.
  std::size_t at = 0;
  for (auto [marked, field] : {std::pair{usize_marked, &entry.uncompressed_size},
                               std::pair{csize_marked, &entry.compressed_size},
                               std::pair{offset_marked, &entry.local_header_offset}}) {
    if (!marked) continue;
    // A zip64 field too short for the marked values makes the whole record unsound.
    if (at + 8 > size) return false;
    *field = At<std::uint64_t>(data, at);
    at += 8;
  }
  return true;
}

// The extra fields of one central record: zip64 values and the Unicode
// Path name (taken only while its CRC still matches the stored name).
bool ReadExtraFields(const std::uint8_t* extra, std::size_t size, std::string_view stored_name,
                     ZipEntry& entry, bool usize_marked, bool csize_marked, bool offset_marked,
                     std::string& unicode_name) {
  bool zip64_seen = false;
  // Walks the id/length headers in turn; fewer than 4 bytes left over at the end are ignored.
  for (std::size_t at = 0; at + 4 <= size;) {
    const auto id = At<std::uint16_t>(extra, at);
    const auto length = At<std::uint16_t>(extra, at + 2);
    // A field whose declared length runs past the extra area fails the whole record.
    if (at + 4 + length > size) return false;
    const std::uint8_t* data = extra + at + 4;
    if (id == kZip64ExtraId) {
      if (!ApplyZip64Extra(data, length, entry, usize_marked, csize_marked, offset_marked))
        return false;
      zip64_seen = true;
    } else if (id == kUnicodePathExtraId && length >= 5 && data[0] == kUnicodePathVersion &&
               At<std::uint32_t>(data, 1) == Crc32Update(stored_name.data(), stored_name.size(), 0)) {
      // Unicode Path data is a version byte, then the CRC of the stored name, then the UTF-8 name.
      // A later matching field replaces an earlier one.
      unicode_name.assign(reinterpret_cast<const char*>(data + 5), length - 5u);
    }
    at += 4u + length;
  }
  // A size or offset that holds the marker but has no zip64 field to supply its value is unsound.
  return zip64_seen || !(usize_marked || csize_marked || offset_marked);
}

}  // namespace

bool ZipReader::Open(const std::string& path) {
  // Cleared first, so a failed Open leaves no entries from an archive opened earlier.
  entries_.clear();
  file_.Reset(plat::fs::CreateFile(path, plat::fs::Access::Read, plat::fs::Share::Read, nullptr,
                                   plat::fs::Disposition::OpenExisting,
                                   plat::fs::FILE_FLAG_SEQUENTIAL_SCAN));
  if (!file_.Valid()) return false;
  const plat::Result<std::uint64_t> file_size = plat::fs::FileSize(file_.Get());
  // The reader's callers still take why from the thread's last error.
  if (!file_size) return plat::FailWith(file_size.error());
  size_ = *file_size;
  std::uint64_t offset = 0, size = 0, count = 0;
  return ReadEndRecords(offset, size, count) && ReadDirectory(offset, size, count);
}

// The end record is the last one whose comment reaches the archive's end;
// the zip64 records, when the marker values ask for them, precede it.
bool ZipReader::ReadEndRecords(std::uint64_t& directory_offset, std::uint64_t& directory_size,
                               std::uint64_t& entry_count) {
  // A file smaller than one end record cannot be an archive.
  if (size_ < kEndSize) return Unsound();
  const std::size_t tail_size =
      static_cast<std::size_t>(std::min<std::uint64_t>(size_, kEndSize + kMaxComment));
  std::vector<std::uint8_t> tail(tail_size);
  std::size_t got = 0;
  if (!plat::fs::ReadFileAt(file_.Get(), tail.data(), tail_size, size_ - tail_size, &got)) return false;
  if (got != tail_size) return Unsound();
  // Scans backwards from the last place a record fits: the first start checked is tail_size -
  // kEndSize, then each byte before it down to 0. A match needs the signature and a comment length
  // (offset 20) that ends exactly at the tail's end. A 10-byte comment puts the match at tail_size
  // - kEndSize - 10.
  std::size_t end = tail_size - kEndSize + 1;
  do {
    --end;
    if (At<std::uint32_t>(tail.data(), end) == kEndSignature &&
        end + kEndSize + At<std::uint16_t>(tail.data(), end + 20) == tail_size)
      break;
    if (end == 0) return Unsound();
  } while (true);
  const std::uint8_t* record = tail.data() + end;
  // The record's offset in the file; it is used to find the zip64 locator just before it and to
  // bound the directory.
  const std::uint64_t end_offset = size_ - tail_size + end;
  entry_count = At<std::uint16_t>(record, 10);
  directory_size = At<std::uint32_t>(record, 12);
  directory_offset = At<std::uint32_t>(record, 16);
  // A field holding its marker means the real values are in the zip64 end record, found through
  // the locator that sits directly before the end record.
  if (entry_count == kZip64CountMarker || directory_size == kZip64Marker || directory_offset == kZip64Marker) {
    if (end_offset < kZip64LocatorSize) return Unsound();
    std::uint8_t locator[kZip64LocatorSize];
    std::uint8_t zip64[kZip64EndSize];
    if (!plat::fs::ReadFileAt(file_.Get(), locator, sizeof locator, end_offset - sizeof locator, &got))
      return false;
    if (got != sizeof locator || At<std::uint32_t>(locator, 0) != kZip64LocatorSignature)
      return Unsound();
    // Offset 8 of the locator holds the file offset of the zip64 end record.
    const auto zip64_offset = At<std::uint64_t>(locator, 8);
    if (zip64_offset > end_offset - kZip64LocatorSize - kZip64EndSize) return Unsound();
    if (!plat::fs::ReadFileAt(file_.Get(), zip64, sizeof zip64, zip64_offset, &got)) return false;
    if (got != sizeof zip64 || At<std::uint32_t>(zip64, 0) != kZip64EndSignature) return Unsound();
    // The zip64 values replace all three fields, whether each was marked or not.
    entry_count = At<std::uint64_t>(zip64, 32);
    directory_size = At<std::uint64_t>(zip64, 40);
    directory_offset = At<std::uint64_t>(zip64, 48);
  }
  // The directory lies before the end records, and each entry needs a
  // central record of its own.
  if (directory_offset > end_offset || directory_size > end_offset - directory_offset ||
      entry_count > directory_size / kCentralHeaderSize)
    return Unsound();
  // Where entry data ends; local header offsets and data regions are checked against this.
  data_end_ = directory_offset;
  return true;
}

bool ZipReader::ReadDirectory(std::uint64_t offset, std::uint64_t size, std::uint64_t count) {
  // The size was bounded by the end record's offset above, so this allocation never exceeds the
  // file's size.
  std::vector<std::uint8_t> directory(static_cast<std::size_t>(size));
  std::size_t got = 0;
  if (!plat::fs::ReadFileAt(file_.Get(), directory.data(), directory.size(), offset, &got)) return false;
  if (got != directory.size()) return Unsound();
  // count is at most size / kCentralHeaderSize, so the reservation stays in proportion to the
  // bytes actually read.
  entries_.reserve(static_cast<std::size_t>(count));
  std::size_t at = 0;
  for (std::uint64_t i = 0; i < count; ++i) {
    // Each record is checked first for its fixed part, then for its full length with name, extra
    // and comment, before any of its fields is read.
    if (directory.size() - at < kCentralHeaderSize) return Unsound();
    const std::uint8_t* record = directory.data() + at;
    if (At<std::uint32_t>(record, 0) != kCentralHeaderSignature) return Unsound();
    const std::size_t name_length = At<std::uint16_t>(record, 28);
    const std::size_t extra_length = At<std::uint16_t>(record, 30);
    const std::size_t comment_length = At<std::uint16_t>(record, 32);
    const std::size_t record_size = kCentralHeaderSize + name_length + extra_length + comment_length;
    if (directory.size() - at < record_size) return Unsound();
    ZipEntry entry;
    entry.flags = At<std::uint16_t>(record, 8);
    entry.method = At<std::uint16_t>(record, 10);
    entry.dos_time = At<std::uint16_t>(record, 12);
    entry.dos_date = At<std::uint16_t>(record, 14);
    entry.crc = At<std::uint32_t>(record, 16);
    entry.compressed_size = At<std::uint32_t>(record, 20);
    entry.uncompressed_size = At<std::uint32_t>(record, 24);
    // Any of these three may hold the marker; ReadExtraFields then replaces it with the value from
    // the zip64 field.
    entry.local_header_offset = At<std::uint32_t>(record, 42);
    const std::string_view stored(reinterpret_cast<const char*>(record + kCentralHeaderSize), name_length);
    std::string unicode_name;
    if (!ReadExtraFields(record + kCentralHeaderSize + name_length, extra_length, stored, entry,
                         entry.uncompressed_size == kZip64Marker, entry.compressed_size == kZip64Marker,
                         entry.local_header_offset == kZip64Marker, unicode_name))
      return Unsound();
    // The name is the Unicode Path name whose CRC matched; otherwise the stored bytes as UTF-8
    // when the flag is set; otherwise the stored bytes converted from the ANSI code page.
    if (!unicode_name.empty()) {
      entry.name = std::move(unicode_name);
    } else if (entry.flags & kFlagUtf8Names) {
      entry.name = stored;
    } else {
      entry.name = plat::AnsiToUtf8(stored);
    }
    // A local header at or past the start of the directory cannot belong to an entry.
    if (entry.local_header_offset >= data_end_) return Unsound();
    entries_.push_back(std::move(entry));
    at += record_size;
  }
  return true;
}

InflateStatus ZipReader::ReadEntry(const ZipEntry& entry, const PlainSink& sink) const {
  // Bit 0 of the flags marks encryption. Encrypted entries and unknown methods are refused before
  // anything is read.
  if ((entry.flags & kFlagEncrypted) || (entry.method != kMethodStored && entry.method != kMethodDeflated)) {
    plat::SetLastError(plat::ERROR_NOT_SUPPORTED);
    return InflateStatus::Damaged;
  }
  std::uint8_t local[kLocalHeaderSize];
  std::size_t got = 0;
  if (!plat::fs::ReadFileAt(file_.Get(), local, sizeof local, entry.local_header_offset, &got))
    return InflateStatus::ReadFailed;
  // The local header's own name and extra lengths (offsets 26 and 28) decide where the data
  // starts, since they may differ from the central record's.
  const std::uint64_t data_offset = entry.local_header_offset + kLocalHeaderSize +
                                    At<std::uint16_t>(local, 26) + At<std::uint16_t>(local, 28);
  // The whole compressed region must end by data_end_, so the read below stays inside the area
  // that holds entry data.
  if (got != sizeof local || At<std::uint32_t>(local, 0) != kLocalHeaderSignature ||
      data_offset > data_end_ || entry.compressed_size > data_end_ - data_offset) {
    plat::SetLastError(plat::ERROR_INVALID_DATA);
    return InflateStatus::Damaged;
  }
  InflateResult result;
  if (entry.method == kMethodDeflated) {
    result = InflateRegion(file_.Get(), data_offset, entry.compressed_size, InflateFormat::RawDeflate, sink);
  } else {
    result = CopyRegion(file_.Get(), data_offset, entry.compressed_size, sink);
  }
  if (result.status != InflateStatus::Complete) return result.status;
  // A stream that inflated without error is still damaged if its byte count or CRC differs from
  // the central record's.
  if (result.produced != entry.uncompressed_size || result.crc != entry.crc) {
    plat::SetLastError(plat::ERROR_INVALID_DATA);
    return InflateStatus::Damaged;
  }
  return InflateStatus::Complete;
}

}  // namespace kiln::zip
