/*
 * Builds the byte images of the ZIP records the writer emits, and rewrites an entry's local header
 * once its data is known. LocalHeaderImage makes a header with a zero CRC and placeholder sizes,
 * reserving zip64 room when asked. SetEntryCrc and FinalizeEntrySizes later write the CRC, the
 * sizes and the zip64 extra into the descriptor's header. CentralDirectoryRecord copies most of
 * its fields from that rewritten header and reads zip64_final, so it must run after
 * FinalizeEntrySizes. EndOfArchiveRecords closes the archive, adding the zip64 end record and
 * locator only when a count, size or offset does not fit the classic fields.
 */
#include "kiln/zip/zip_records.h"

#include <zlib.h>

#include <algorithm>

#include "kiln/buffers/little_endian.h"

namespace kiln::zip::pack {

namespace {

// A 2-byte id, 2-byte size, 1-byte version and 4-byte CRC come before the UTF-8 name.
constexpr std::size_t kUnicodePathHeaderSize = 9;  // id, size, version, CRC

// Offsets inside the local header.
constexpr std::size_t kLocalVersion = 4;
constexpr std::size_t kLocalCrc = 14;
constexpr std::size_t kLocalCompressedSize = 18;
constexpr std::size_t kLocalUncompressedSize = 22;
constexpr std::size_t kLocalNameLength = 26;

// A value equal to the marker must also go to the zip64 field, or a reader would take the marker
// as a pointer to that field.
bool Needs32BitMarker(std::uint64_t value) { return value >= kZip64Marker; }

std::uint32_t Field32(std::uint64_t value) {
  return Needs32BitMarker(value) ? kZip64Marker : static_cast<std::uint32_t>(value);
}

// Counts saturate at their own marker, as Field32 does for 32-bit fields.
std::uint16_t Count16(std::uint64_t value) {
  return value >= kZip64CountMarker ? kZip64CountMarker : static_cast<std::uint16_t>(value);
}

}  // namespace

std::array<std::uint8_t, kLocalHeaderSize> LocalHeaderImage(const LocalHeaderFields& fields) {
  std::array<std::uint8_t, kLocalHeaderSize> image{};
  std::uint8_t* p = image.data();
  // With zip64 reserved, both sizes start as the marker; without it, they start at zero. The CRC
  // also starts at zero and is set later through SetEntryCrc.
  const std::uint32_t size = fields.zip64_reserved ? kZip64Marker : 0;
  StoreLittleEndian<std::uint32_t>(p, kLocalHeaderSignature);
  StoreLittleEndian<std::uint16_t>(
      p + kLocalVersion, fields.zip64_reserved ? kVersionNeededZip64 : kVersionNeededDefault);
  StoreLittleEndian<std::uint16_t>(p + 6, fields.flags);
  StoreLittleEndian<std::uint16_t>(p + 8, fields.method);
  StoreLittleEndian<std::uint16_t>(p + 10, fields.dos_time);
  StoreLittleEndian<std::uint16_t>(p + 12, fields.dos_date);
  StoreLittleEndian<std::uint32_t>(p + kLocalCrc, 0);
  StoreLittleEndian<std::uint32_t>(p + kLocalCompressedSize, size);
  StoreLittleEndian<std::uint32_t>(p + kLocalUncompressedSize, size);
  StoreLittleEndian<std::uint16_t>(p + kLocalNameLength, fields.name_length);
  // The extra length counts the reserved zip64 bytes plus the name's extra field, so exactly that
  // many bytes must follow the name.
  StoreLittleEndian<std::uint16_t>(
      p + 28, static_cast<std::uint16_t>((fields.zip64_reserved ? kZip64ExtraSize : 0) +
                                         fields.name_extra_length));
  return image;
}

std::string UnicodePathExtra(std::string_view stored_name, std::string_view utf8_name) {
  std::string extra(kUnicodePathHeaderSize, '\0');
  auto* p = reinterpret_cast<std::uint8_t*>(extra.data());
  StoreLittleEndian<std::uint16_t>(p, kUnicodePathExtraId);
  // The size counts the version byte, the CRC and the name: a 6-byte UTF-8 name gives 11, and 15
  // bytes for the whole extra field.
  StoreLittleEndian<std::uint16_t>(p + 2, static_cast<std::uint16_t>(5 + utf8_name.size()));
  p[4] = kUnicodePathVersion;
  // The CRC is taken over the stored name, so a reader can tell whether the Unicode name still
  // belongs to it.
  StoreLittleEndian<std::uint32_t>(
      p + 5, static_cast<std::uint32_t>(
                 crc32(0, reinterpret_cast<const Bytef*>(stored_name.data()),
                       static_cast<uInt>(stored_name.size()))));
  extra.append(utf8_name);
  return extra;
}

std::uint32_t EntryCrc(const ZipEntryDescriptor& entry) {
  return LoadLittleEndian<std::uint32_t>(entry.local_header.data() + kLocalCrc);
}

void SetEntryCrc(ZipEntryDescriptor& entry, std::uint32_t crc) {
  StoreLittleEndian<std::uint32_t>(entry.local_header.data() + kLocalCrc, crc);
}

std::uint16_t EntryNameLength(const ZipEntryDescriptor& entry) {
  return LoadLittleEndian<std::uint16_t>(entry.local_header.data() + kLocalNameLength);
}

// Returns false when a size needs zip64 but the header reserved no room, because the header's
// extra length was fixed when it was built. A 5 GiB compressed size, which no 32-bit field holds,
// fails unless zip64_reserved is set.
bool FinalizeEntrySizes(ZipEntryDescriptor& entry) {
  std::uint8_t* header = entry.local_header.data();
  const bool zip64 =
      Needs32BitMarker(entry.compressed_size) || Needs32BitMarker(entry.uncompressed_size);
  if (zip64 && !entry.zip64_reserved) return false;
  // Recorded for CentralDirectoryRecord, which sizes its zip64 field from this flag.
  entry.zip64_final = zip64;
  StoreLittleEndian<std::uint16_t>(header + kLocalVersion,
                                   zip64 ? kVersionNeededZip64 : kVersionNeededDefault);
  // With zip64 both sizes move to the extra field, as the central record's do.
  StoreLittleEndian<std::uint32_t>(
      header + kLocalCompressedSize,
      zip64 ? kZip64Marker : static_cast<std::uint32_t>(entry.compressed_size));
  StoreLittleEndian<std::uint32_t>(
      header + kLocalUncompressedSize,
      zip64 ? kZip64Marker : static_cast<std::uint32_t>(entry.uncompressed_size));
  if (zip64) {
    std::uint8_t* extra = entry.zip64_extra.data();
    StoreLittleEndian<std::uint16_t>(extra, kZip64ExtraId);
    // Data size 16: the uncompressed size, then the compressed size, the order in which
    // ApplyZip64Extra reads them back.
    StoreLittleEndian<std::uint16_t>(extra + 2, 16);
    StoreLittleEndian<std::uint64_t>(extra + 4, entry.uncompressed_size);
    StoreLittleEndian<std::uint64_t>(extra + 12, entry.compressed_size);
  }
  return true;
}

std::vector<std::uint8_t> CentralDirectoryRecord(const ZipEntryDescriptor& entry,
                                                 std::string_view name,
                                                 std::uint64_t local_header_offset,
                                                 std::string_view name_extra) {
  // Zip64 sizes plus an offset that needs the marker give 24 data bytes and a 28-byte field; only
  // such an offset gives 8 and 12; neither gives no zip64 field at all.
  const bool offset_in_extra = Needs32BitMarker(local_header_offset);
  const std::size_t extra_data = (entry.zip64_final ? 16 : 0) + (offset_in_extra ? 8 : 0);
  const std::size_t zip64_length = extra_data > 0 ? 4 + extra_data : 0;
  const std::size_t extra_length = zip64_length + name_extra.size();
  std::vector<std::uint8_t> record(kCentralHeaderSize + name.size() + extra_length);
  const std::uint8_t* header = entry.local_header.data();
  std::uint8_t* p = record.data();
  StoreLittleEndian<std::uint32_t>(p, kCentralHeaderSignature);
  StoreLittleEndian<std::uint16_t>(p + 4, kVersionMadeBy);
  // Version needed, flags, method, time, date, CRC and both sizes are the
  // rewritten local header's.
  std::copy(header + kLocalVersion, header + kLocalNameLength, p + 6);
  StoreLittleEndian<std::uint16_t>(p + 28, static_cast<std::uint16_t>(name.size()));
  StoreLittleEndian<std::uint16_t>(p + 30, static_cast<std::uint16_t>(extra_length));
  StoreLittleEndian<std::uint16_t>(p + 32, 0);  // comment length
  StoreLittleEndian<std::uint16_t>(p + 34, 0);  // disk number start
  StoreLittleEndian<std::uint16_t>(p + 36, 0);  // internal attributes
  StoreLittleEndian<std::uint32_t>(p + 38, entry.attributes);
  // An offset that needs the marker is written in full at the end of the zip64 field.
  StoreLittleEndian<std::uint32_t>(p + 42, Field32(local_header_offset));
  std::copy(name.begin(), name.end(), p + kCentralHeaderSize);
  // The name's extra field follows the zip64 field, whose bytes are filled in below.
  std::copy(name_extra.begin(), name_extra.end(), p + kCentralHeaderSize + name.size() + zip64_length);
  if (zip64_length > 0) {
    std::uint8_t* extra = p + kCentralHeaderSize + name.size();
    StoreLittleEndian<std::uint16_t>(extra, kZip64ExtraId);
    StoreLittleEndian<std::uint16_t>(extra + 2, static_cast<std::uint16_t>(extra_data));
    extra += 4;
    if (entry.zip64_final) {
      StoreLittleEndian<std::uint64_t>(extra, entry.uncompressed_size);
      StoreLittleEndian<std::uint64_t>(extra + 8, entry.compressed_size);
      extra += 16;
    }
    // The offset comes after the sizes when both are present, the order the reader applies.
    if (offset_in_extra) StoreLittleEndian<std::uint64_t>(extra, local_header_offset);
  }
  return record;
}

std::vector<std::uint8_t> EndOfArchiveRecords(std::uint64_t entries, std::uint64_t directory_size,
                                              std::uint64_t directory_offset) {
  // Any value that does not fit turns on the zip64 records; the classic record then carries
  // markers in those fields.
  const bool zip64 = entries >= kZip64CountMarker || Needs32BitMarker(directory_size) ||
                     Needs32BitMarker(directory_offset);
  std::vector<std::uint8_t> records((zip64 ? kZip64EndSize + kZip64LocatorSize : 0) + kEndSize);
  std::uint8_t* p = records.data();
  if (zip64) {
    // The zip64 end record is written straight after the central directory, so its offset is where
    // the directory ends; the locator tells readers where to find it.
    const std::uint64_t zip64_end_offset = directory_offset + directory_size;
    StoreLittleEndian<std::uint32_t>(p, kZip64EndSignature);
    // The record's size after this field.
    StoreLittleEndian<std::uint64_t>(p + 4, kZip64EndSize - 12);
    StoreLittleEndian<std::uint16_t>(p + 12, kVersionMadeBy);
    StoreLittleEndian<std::uint16_t>(p + 14, kVersionNeededZip64);
    StoreLittleEndian<std::uint32_t>(p + 16, 0);  // this disk
    StoreLittleEndian<std::uint32_t>(p + 20, 0);  // disk with the central directory
    // The counts for this disk and in total are equal because the archive is a single disk.
    StoreLittleEndian<std::uint64_t>(p + 24, entries);
    StoreLittleEndian<std::uint64_t>(p + 32, entries);
    StoreLittleEndian<std::uint64_t>(p + 40, directory_size);
    StoreLittleEndian<std::uint64_t>(p + 48, directory_offset);
    p += kZip64EndSize;
    StoreLittleEndian<std::uint32_t>(p, kZip64LocatorSignature);
    StoreLittleEndian<std::uint32_t>(p + 4, 0);  // disk with the zip64 end record
    StoreLittleEndian<std::uint64_t>(p + 8, zip64_end_offset);
    StoreLittleEndian<std::uint32_t>(p + 16, 1);  // total disks
    p += kZip64LocatorSize;
  }
  StoreLittleEndian<std::uint32_t>(p, kEndSignature);
  StoreLittleEndian<std::uint16_t>(p + 4, 0);
  StoreLittleEndian<std::uint16_t>(p + 6, 0);
  StoreLittleEndian<std::uint16_t>(p + 8, Count16(entries));
  StoreLittleEndian<std::uint16_t>(p + 10, Count16(entries));
  StoreLittleEndian<std::uint32_t>(p + 12, Field32(directory_size));
  StoreLittleEndian<std::uint32_t>(p + 16, Field32(directory_offset));
  StoreLittleEndian<std::uint16_t>(p + 20, 0);  // comment length
  return records;
}

}  // namespace kiln::zip::pack
