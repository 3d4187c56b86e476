#pragma once
// Where a UDF image puts its parts and how many blocks it takes, from two
// running counters: the metadata blocks (file set descriptor, every file
// entry and every folder's identifier blocks) and the file data blocks. The
// block count the image reports while it grows and the layout of the
// finished image both come from here, so the two can never disagree.
//
// Image order: system area and volume recognition (blocks 0-18), main and
// reserve volume descriptor sequences (32, 48), integrity sequence (64), the
// first anchor (256), the partition from PartitionStart(), padding so the
// image ends on the medium's ECC block, the last anchor in the last block.
// Revision 2.50 adds a metadata partition: a metadata file of whole
// allocation units at the start of the physical partition, its mirror (own
// copy when redundant, else the same extent), then the two file entries.

#include <cstdint>

namespace plat::imaging::udf {

inline constexpr std::uint32_t kBlockSize = 2048;
inline constexpr std::int32_t kRevision102 = 0x102;
inline constexpr std::int32_t kRevision150 = 0x150;
inline constexpr std::int32_t kRevision201 = 0x201;
inline constexpr std::int32_t kRevision250 = 0x250;

// The largest whole-block extent below the 2^30-byte limit of an allocation
// descriptor's length field.
inline constexpr std::uint64_t kMaxExtentBytes = (1ULL << 30) - kBlockSize;
// Data extents one file entry can list in every revision (an extended file
// entry with 16-byte long allocation descriptors holds 114): about 122 GB.
inline constexpr std::uint64_t kMaxFileExtents = 114;
// Revision 2.50: the metadata file is one extent of whole allocation units.
inline constexpr std::uint32_t kAllocationUnit = 32;
inline constexpr std::uint64_t kMaxMetadataBlocks =
    kMaxExtentBytes / kBlockSize / kAllocationUnit * kAllocationUnit;

// Block addresses fixed by the layout.
inline constexpr std::uint32_t kMainSequenceBlock = 32;
inline constexpr std::uint32_t kReserveSequenceBlock = 48;
inline constexpr std::uint32_t kSequenceBlocks = 16;
inline constexpr std::uint32_t kIntegrityBlock = 64;
inline constexpr std::uint32_t kFirstAnchorBlock = 256;

// The settings that shape the layout.
struct Geometry {
  std::int32_t revision = kRevision102;
  bool redundant_metadata = true;
  std::uint32_t ecc_blocks = 1;  // 1 for CD, 16 for DVD, 32 for BD
};

// What the tree holds, in blocks.
struct Usage {
  std::uint64_t metadata_blocks = 0;
  std::uint64_t data_blocks = 0;
};

constexpr std::uint64_t BlocksFor(std::uint64_t bytes) { return (bytes + kBlockSize - 1) / kBlockSize; }
constexpr std::uint64_t RoundUp(std::uint64_t value, std::uint64_t unit) {
  return (value + unit - 1) / unit * unit;
}

constexpr bool HasMetadataPartition(const Geometry& g) { return g.revision >= kRevision250; }

// First block of the partition: after the first anchor, aligned to the ECC
// block and, with a metadata partition, to its allocation unit.
constexpr std::uint32_t PartitionStart(const Geometry& g) {
  const std::uint32_t align =
      HasMetadataPartition(g) && g.ecc_blocks < kAllocationUnit ? kAllocationUnit : g.ecc_blocks;
  return static_cast<std::uint32_t>(RoundUp(kFirstAnchorBlock + 1, align));
}

// Size of the metadata file (2.50 only).
constexpr std::uint64_t MetadataFileBlocks(const Usage& u) {
  return RoundUp(u.metadata_blocks, kAllocationUnit);
}

// Blocks at the start of the physical partition taken by the 2.50 metadata
// file, its mirror copy and their two file entries (0 before 2.50).
constexpr std::uint64_t MetadataAreaBlocks(const Geometry& g, const Usage& u) {
  if (!HasMetadataPartition(g)) return 0;
  return MetadataFileBlocks(u) * (g.redundant_metadata ? 2 : 1) + 2;
}

// Partition blocks before the padding to the ECC block.
constexpr std::uint64_t UnpaddedPartitionBlocks(const Geometry& g, const Usage& u) {
  const std::uint64_t metadata = HasMetadataPartition(g) ? MetadataAreaBlocks(g, u) : u.metadata_blocks;
  return metadata + u.data_blocks;
}

// Blocks of the whole image, the last anchor included.
constexpr std::uint64_t TotalBlocks(const Geometry& g, const Usage& u) {
  return RoundUp(PartitionStart(g) + UnpaddedPartitionBlocks(g, u) + 1, g.ecc_blocks);
}

// Blocks of the partition, padding included.
constexpr std::uint64_t PartitionBlocks(const Geometry& g, const Usage& u) {
  return TotalBlocks(g, u) - PartitionStart(g) - 1;
}

// Whether the image fits in `limit` blocks and its metadata in one extent.
constexpr bool Fits(const Geometry& g, const Usage& u, std::uint64_t limit) {
  if (HasMetadataPartition(g) && MetadataFileBlocks(u) > kMaxMetadataBlocks) return false;
  return TotalBlocks(g, u) <= limit;
}

// Bytes of a file identifier descriptor naming an entry whose compressed
// name has `identifier_bytes` bytes (0 for the parent entry).
constexpr std::uint64_t IdentifierDescriptorBytes(std::uint64_t identifier_bytes) {
  return RoundUp(38 + identifier_bytes, 4);
}

// Data of an empty folder: its parent entry alone.
inline constexpr std::uint64_t kEmptyDirectoryBytes = IdentifierDescriptorBytes(0);

}  // namespace plat::imaging::udf
