#include "platform/imaging/udf_descriptors.h"

#include <algorithm>
#include <cstring>

#include "platform/imaging/udf_bytes.h"
#include "platform/imaging/udf_crc.h"
#include "platform/imaging/udf_name.h"

namespace plat::imaging::udf {
namespace {

enum TagId : std::uint16_t {
  kPrimaryVolume = 1, kAnchor = 2, kImplementationUse = 4, kPartition = 5, kLogicalVolume = 6,
  kUnallocatedSpace = 7, kTerminating = 8, kIntegrity = 9, kFileSet = 256, kIdentifier = 257,
  kFileEntry = 261, kExtendedAttributeHeader = 262, kExtendedFileEntry = 266,
};

constexpr std::uint8_t kOsClassUnix = 4;
constexpr std::uint8_t kOsIdLinux = 5;
constexpr char kDeveloperId[] = "*Orvandel";
constexpr std::uint16_t kStrategy = 4;

bool ExtendedEntries(std::int32_t revision) { return revision >= kRevision201; }
std::uint16_t DescriptorVersion(std::int32_t revision) { return ExtendedEntries(revision) ? 3 : 2; }

// Fills the 16-byte tag of the descriptor at `d` once its body is complete.
void FinishTag(std::uint8_t* d, std::uint16_t id, std::int32_t revision, std::uint32_t location,
               std::size_t body_bytes) {
  PutU16(d, 0, id);
  PutU16(d, 2, DescriptorVersion(revision));
  PutU8(d, 5, 0);
  PutU16(d, 6, 1);  // tag serial number, the same everywhere
  PutU16(d, 8, Crc16(d + 16, body_bytes));
  PutU16(d, 10, static_cast<std::uint16_t>(body_bytes));
  PutU32(d, 12, location);
  std::uint8_t sum = 0;
  for (int i = 0; i < 16; ++i)
    if (i != 4) sum = static_cast<std::uint8_t>(sum + d[i]);
  d[4] = sum;
}

enum class Suffix { Domain, Udf, Implementation, None };

void WriteEntityId(std::uint8_t* d, std::size_t offset, const char* identifier, Suffix suffix,
                   std::int32_t revision) {
  std::memcpy(d + offset + 1, identifier, std::min<std::size_t>(std::strlen(identifier), 23));
  std::uint8_t* s = d + offset + 24;
  switch (suffix) {
    case Suffix::Domain:
      PutU16(s, 0, static_cast<std::uint16_t>(revision));
      break;
    case Suffix::Udf:
      PutU16(s, 0, static_cast<std::uint16_t>(revision));
      s[2] = kOsClassUnix;
      s[3] = kOsIdLinux;
      break;
    case Suffix::Implementation:
      s[0] = kOsClassUnix;
      s[1] = kOsIdLinux;
      break;
    case Suffix::None:
      break;
  }
}

void WriteImplementationId(std::uint8_t* d, std::size_t offset) {
  WriteEntityId(d, offset, kDeveloperId, Suffix::Implementation, 0);
}

void WriteDomainId(std::uint8_t* d, std::size_t offset, std::int32_t revision) {
  WriteEntityId(d, offset, "*OSTA UDF Compliant", Suffix::Domain, revision);
}

void WriteCharspec(std::uint8_t* d, std::size_t offset) {
  static constexpr char kCs0[] = "OSTA Compressed Unicode";
  std::memcpy(d + offset + 1, kCs0, sizeof kCs0 - 1);
}

// A recording time: UTC (type 1, offset 0) with microseconds.
void WriteTimestamp(std::uint8_t* d, std::size_t offset, FILETIME time) {
  constexpr std::uint64_t kTicksPerDay = 864'000'000'000ULL;
  constexpr std::uint64_t kLast = 2'650'467'743'999'999'990ULL;  // 9999-12-31 23:59:59.999999
  time = std::min<std::uint64_t>(time, kLast);
  const std::uint64_t ticks_of_day = time % kTicksPerDay;
  // Civil date from days since 1601-01-01, shifted to an era starting 0000-03-01.
  const std::int64_t z = static_cast<std::int64_t>(time / kTicksPerDay) + 584694;
  const std::int64_t era = z / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
  const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  const std::uint64_t seconds = ticks_of_day / 10'000'000;
  const std::uint64_t fraction = ticks_of_day % 10'000'000;  // 100 ns units
  std::uint8_t* t = d + offset;
  PutU16(t, 0, 0x1000);
  PutU16(t, 2, static_cast<std::uint16_t>(year));
  t[4] = static_cast<std::uint8_t>(month);
  t[5] = static_cast<std::uint8_t>(day);
  t[6] = static_cast<std::uint8_t>(seconds / 3600);
  t[7] = static_cast<std::uint8_t>(seconds / 60 % 60);
  t[8] = static_cast<std::uint8_t>(seconds % 60);
  t[9] = static_cast<std::uint8_t>(fraction / 100'000);
  t[10] = static_cast<std::uint8_t>(fraction / 1'000 % 100);
  t[11] = static_cast<std::uint8_t>(fraction / 10 % 100);
}

void WriteLongAd(std::uint8_t* d, std::size_t offset, std::uint32_t bytes, std::uint32_t lbn,
                 std::uint16_t partition_ref, std::uint32_t unique_id) {
  PutU32(d, offset, bytes);
  PutU32(d, offset + 4, lbn);
  PutU16(d, offset + 8, partition_ref);
  PutU32(d, offset + 12, unique_id);  // after the two flag bytes of the implementation use
}

// A volume set identifier starts with 16 hex digits unique to the volume.
std::string VolumeSetIdentifier(const VolumeInfo& v) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string id;
  for (int shift = 60; shift >= 0; shift -= 4) id.push_back(kHex[(v.recorded >> shift) & 0xF]);
  return id + v.label;
}

std::uint16_t MetadataPartitionRef(const VolumeInfo& v) { return v.metadata_partition ? 1 : 0; }

void WritePrimaryVolume(Block& b, const VolumeInfo& v, std::uint32_t location) {
  std::uint8_t* d = b.data();
  PutU32(d, 16, 1);
  WriteDString(v.label, d + 24, 32);
  PutU16(d, 56, 1);
  PutU16(d, 58, 1);
  PutU16(d, 60, 2);
  PutU16(d, 62, 3);
  PutU32(d, 64, 1);
  PutU32(d, 68, 1);
  WriteDString(VolumeSetIdentifier(v), d + 72, 128);
  WriteCharspec(d, 200);
  WriteCharspec(d, 264);
  WriteTimestamp(d, 376, v.recorded);
  WriteImplementationId(d, 388);
  FinishTag(d, kPrimaryVolume, v.revision, location, 496);
}

void WriteImplementationUseVolume(Block& b, const VolumeInfo& v, std::uint32_t location) {
  std::uint8_t* d = b.data();
  PutU32(d, 16, 2);
  WriteEntityId(d, 20, "*UDF LV Info", Suffix::Udf, v.revision);
  WriteCharspec(d, 52);
  WriteDString(v.label, d + 116, 128);
  WriteImplementationId(d, 352);
  FinishTag(d, kImplementationUse, v.revision, location, 496);
}

void WritePartition(Block& b, const VolumeInfo& v, std::uint32_t location) {
  std::uint8_t* d = b.data();
  PutU32(d, 16, 3);
  PutU16(d, 20, 1);  // allocated
  PutU16(d, 22, 0);  // partition number
  WriteEntityId(d, 24, ExtendedEntries(v.revision) ? "+NSR03" : "+NSR02", Suffix::None, 0);
  PutU32(d, 184, 1);  // read-only: no space bitmap is needed
  PutU32(d, 188, v.partition_start);
  PutU32(d, 192, v.partition_blocks);
  WriteImplementationId(d, 196);
  FinishTag(d, kPartition, v.revision, location, 496);
}

void WriteMetadataMap(std::uint8_t* m, const VolumeInfo& v) {
  m[0] = 2;
  m[1] = 64;
  WriteEntityId(m, 4, "*UDF Metadata Partition", Suffix::Udf, v.revision);
  PutU16(m, 36, 1);
  PutU16(m, 38, 0);
  PutU32(m, 40, v.metadata_entry_lbn);
  PutU32(m, 44, v.metadata_entry_lbn + 1);
  PutU32(m, 48, 0xFFFFFFFF);  // no bitmap file: the partition is read-only
  PutU32(m, 52, kAllocationUnit);
  PutU16(m, 56, static_cast<std::uint16_t>(kAllocationUnit));
  m[58] = v.duplicate_metadata ? 1 : 0;
}

void WriteLogicalVolume(Block& b, const VolumeInfo& v, std::uint32_t location) {
  std::uint8_t* d = b.data();
  const std::uint32_t map_bytes = v.metadata_partition ? 6 + 64 : 6;
  PutU32(d, 16, 4);
  WriteCharspec(d, 20);
  WriteDString(v.label, d + 84, 128);
  PutU32(d, 212, kBlockSize);
  WriteDomainId(d, 216, v.revision);
  WriteLongAd(d, 248, kBlockSize, 0, MetadataPartitionRef(v), 0);
  PutU32(d, 264, map_bytes);
  PutU32(d, 268, v.metadata_partition ? 2 : 1);
  WriteImplementationId(d, 272);
  PutU32(d, 432, 2 * kBlockSize);
  PutU32(d, 436, kIntegrityBlock);
  d[440] = 1;  // type 1 map of partition 0
  d[441] = 6;
  PutU16(d, 442, 1);
  PutU16(d, 444, 0);
  if (v.metadata_partition) WriteMetadataMap(d + 446, v);
  FinishTag(d, kLogicalVolume, v.revision, location, 424 + map_bytes);
}

void WriteUnallocatedSpace(Block& b, std::int32_t revision, std::uint32_t location) {
  PutU32(b.data(), 16, 5);
  FinishTag(b.data(), kUnallocatedSpace, revision, location, 8);
}

// Offsets of the fields that differ between a file entry (ECMA-167 4/14.9)
// and an extended one (4/14.17); `header` is where the attributes start.
struct EntryFields {
  std::size_t object_size, blocks, accessed, modified, created, attribute, checkpoint,
      implementation, unique_id, attribute_length, allocation_length, header;
};
constexpr EntryFields kEntryFields{0, 64, 72, 84, 0, 96, 108, 128, 160, 168, 172, 176};
constexpr EntryFields kExtendedEntryFields{64, 72, 80, 92, 104, 116, 128, 168, 200, 208, 212, 216};

// Before 2.00 the creation time goes into a File Times extended attribute
// behind an attribute header: 24 + 32 bytes.
constexpr std::uint32_t kTimesAttributeBytes = 56;

void WriteCreationAttribute(std::uint8_t* ea, std::int32_t revision, std::uint32_t location,
                            FILETIME created) {
  PutU32(ea, 16, kTimesAttributeBytes);  // no implementation attributes
  PutU32(ea, 20, kTimesAttributeBytes);  // no application attributes
  FinishTag(ea, kExtendedAttributeHeader, revision, location, 8);
  std::uint8_t* a = ea + 24;
  PutU32(a, 0, 5);  // file times
  a[4] = 1;
  PutU32(a, 8, 32);
  PutU32(a, 12, 12);
  PutU32(a, 16, 1);  // creation time present
  WriteTimestamp(a, 20, created);
}

// Contiguous data as allocation descriptors: whole maximal extents, then the
// exact remainder.
std::size_t WriteAllocation(std::uint8_t* d, const EntryInfo& e) {
  const std::size_t ad_bytes = e.form == AdForm::Long ? 16 : 8;
  std::size_t used = 0;
  std::uint32_t lbn = e.data_lbn;
  for (std::uint64_t left = e.length; left > 0;) {
    const auto bytes = static_cast<std::uint32_t>(std::min(left, kMaxExtentBytes));
    if (e.form == AdForm::Long) {
      WriteLongAd(d, used, bytes, lbn, 0, 0);
    } else {
      PutU32(d, used, bytes);
      PutU32(d, used + 4, lbn);
    }
    used += ad_bytes;
    lbn += static_cast<std::uint32_t>(BlocksFor(bytes));
    left -= bytes;
  }
  return used;
}

}  // namespace

void WriteVolumeStructure(Block& b, const char (&identifier)[6]) {
  b[0] = 0;
  std::memcpy(b.data() + 1, identifier, 5);
  b[6] = 1;
}

void WriteAnchor(Block& b, std::int32_t revision, std::uint32_t location) {
  std::uint8_t* d = b.data();
  PutU32(d, 16, kSequenceBlocks * kBlockSize);
  PutU32(d, 20, kMainSequenceBlock);
  PutU32(d, 24, kSequenceBlocks * kBlockSize);
  PutU32(d, 28, kReserveSequenceBlock);
  FinishTag(d, kAnchor, revision, location, 496);
}

void WriteMainSequence(std::vector<Block>* blocks, const VolumeInfo& v, std::uint32_t first) {
  std::uint32_t at = first;
  WritePrimaryVolume(blocks->emplace_back(), v, at++);
  WriteImplementationUseVolume(blocks->emplace_back(), v, at++);
  WritePartition(blocks->emplace_back(), v, at++);
  WriteLogicalVolume(blocks->emplace_back(), v, at++);
  WriteUnallocatedSpace(blocks->emplace_back(), v.revision, at++);
  WriteTerminating(blocks->emplace_back(), v.revision, at);
}

void WriteTerminating(Block& b, std::int32_t revision, std::uint32_t location) {
  FinishTag(b.data(), kTerminating, revision, location, 496);
}

void WriteIntegrity(Block& b, const VolumeInfo& v) {
  std::uint8_t* d = b.data();
  const std::uint32_t partitions = v.metadata_partition ? 2 : 1;
  WriteTimestamp(d, 16, v.recorded);
  PutU32(d, 28, 1);  // closed
  PutU64(d, 40, v.next_unique_id);
  PutU32(d, 72, partitions);
  PutU32(d, 76, 46);
  // Free space table (all zero: nothing is free), then the size table.
  const std::size_t sizes = 80 + 4 * partitions;
  PutU32(d, sizes, v.partition_blocks);
  if (v.metadata_partition) PutU32(d, sizes + 4, v.metadata_blocks);
  const std::size_t use = 80 + 8 * partitions;
  WriteImplementationId(d, use);
  PutU32(d, use + 32, v.files);
  PutU32(d, use + 36, v.directories);
  PutU16(d, use + 40, static_cast<std::uint16_t>(v.revision));
  PutU16(d, use + 42, static_cast<std::uint16_t>(v.revision));
  PutU16(d, use + 44, static_cast<std::uint16_t>(v.revision));
  FinishTag(d, kIntegrity, v.revision, kIntegrityBlock, use + 46 - 16);
}

void WriteFileSet(Block& b, const VolumeInfo& v) {
  std::uint8_t* d = b.data();
  WriteTimestamp(d, 16, v.recorded);
  PutU16(d, 28, 3);
  PutU16(d, 30, 3);
  PutU32(d, 32, 1);
  PutU32(d, 36, 1);
  WriteCharspec(d, 48);
  WriteDString(v.label, d + 112, 128);
  WriteCharspec(d, 240);
  WriteDString(v.label, d + 304, 32);
  WriteLongAd(d, 400, kBlockSize, v.root_entry_lbn, MetadataPartitionRef(v), 0);
  WriteDomainId(d, 416, v.revision);
  FinishTag(d, kFileSet, v.revision, 0, 496);
}

void WriteFileEntry(Block& b, std::int32_t revision, const EntryInfo& e) {
  std::uint8_t* d = b.data();
  const bool extended = ExtendedEntries(revision);
  PutU16(d, 20, kStrategy);
  PutU16(d, 24, 1);
  d[27] = e.file_type;
  PutU16(d, 34, static_cast<std::uint16_t>(e.form));
  PutU32(d, 36, 0xFFFFFFFF);
  PutU32(d, 40, 0xFFFFFFFF);
  PutU32(d, 44, e.permissions);
  PutU16(d, 48, e.link_count);
  PutU64(d, 56, e.length);
  const EntryFields& at = extended ? kExtendedEntryFields : kEntryFields;
  if (extended) {
    PutU64(d, at.object_size, e.length);
    WriteTimestamp(d, at.created, e.created);
  }
  PutU64(d, at.blocks, BlocksFor(e.length));
  WriteTimestamp(d, at.accessed, e.accessed);
  WriteTimestamp(d, at.modified, e.modified);
  WriteTimestamp(d, at.attribute, e.modified);
  PutU32(d, at.checkpoint, 1);
  WriteImplementationId(d, at.implementation);
  PutU64(d, at.unique_id, e.unique_id);
  const std::uint32_t attribute_bytes = extended ? 0 : kTimesAttributeBytes;
  if (!extended) WriteCreationAttribute(d + at.header, revision, e.location, e.created);
  const std::size_t header = at.header + attribute_bytes;
  const std::size_t ad_bytes = WriteAllocation(d + header, e);
  PutU32(d, at.attribute_length, attribute_bytes);
  PutU32(d, at.allocation_length, static_cast<std::uint32_t>(ad_bytes));
  FinishTag(d, extended ? kExtendedFileEntry : kFileEntry, revision, e.location,
            header + ad_bytes - 16);
}

void AppendIdentifier(std::vector<std::uint8_t>* data, std::int32_t revision,
                      std::uint32_t first_lbn, const IdentifierInfo& id) {
  const std::size_t start = data->size();
  const std::size_t name_bytes = id.compressed_name.size();
  data->resize(start + IdentifierDescriptorBytes(name_bytes), 0);
  std::uint8_t* d = data->data() + start;
  PutU16(d, 16, 1);
  d[18] = static_cast<std::uint8_t>((id.hidden ? 1 : 0) | (id.directory ? 2 : 0) |
                                    (id.parent ? 8 : 0));
  d[19] = static_cast<std::uint8_t>(name_bytes);
  WriteLongAd(d, 20, kBlockSize, id.entry_lbn, id.partition_ref, id.unique_id);
  std::memcpy(d + 38, id.compressed_name.data(), name_bytes);
  const auto location = static_cast<std::uint32_t>(first_lbn + start / kBlockSize);
  FinishTag(d, kIdentifier, revision, location, IdentifierDescriptorBytes(name_bytes) - 16);
}

}  // namespace plat::imaging::udf
