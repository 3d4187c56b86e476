#pragma once
// Writers of the ECMA-167 / UDF descriptors a read-only image needs, each
// into a zeroed 2048-byte block (or appended to a folder's data), with its
// tag, CRC and checksum complete.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/filetime.h"
#include "platform/imaging/udf_geometry.h"

namespace plat::imaging::udf {

using Block = std::array<std::uint8_t, kBlockSize>;

// Everything the volume-level descriptors record.
struct VolumeInfo {
  std::int32_t revision = kRevision102;
  FILETIME recorded = 0;
  std::string label;
  std::uint32_t partition_start = 0;
  std::uint32_t partition_blocks = 0;
  // Revision 2.50: the metadata partition (reference 1) inside partition 0.
  bool metadata_partition = false;
  std::uint32_t metadata_blocks = 0;
  std::uint32_t metadata_entry_lbn = 0;  // its file entry; the mirror's follows
  bool duplicate_metadata = false;
  // The file set, in the partition that holds the entries.
  std::uint32_t root_entry_lbn = 0;
  std::uint64_t next_unique_id = 0;
  std::uint32_t files = 0;
  std::uint32_t directories = 0;
};

// How a file entry's data is addressed.
enum class AdForm : std::uint8_t { Short = 0, Long = 1 };

// One file entry (an extended one from revision 2.00 on).
struct EntryInfo {
  std::uint8_t file_type = 5;  // 4 folder, 5 file, 250 metadata file, 251 mirror
  std::uint32_t location = 0;  // its own block in its partition
  std::uint64_t unique_id = 0;
  std::uint64_t length = 0;    // bytes of data, stored contiguously
  std::uint32_t data_lbn = 0;
  AdForm form = AdForm::Short;  // long: in partition 0
  std::uint16_t link_count = 1;
  std::uint16_t permissions = 0;
  FILETIME created = 0, accessed = 0, modified = 0;
};

// One file identifier descriptor of a folder.
struct IdentifierInfo {
  std::string compressed_name;  // empty for the parent entry
  bool directory = false;
  bool hidden = false;
  bool parent = false;
  std::uint32_t entry_lbn = 0;
  std::uint16_t partition_ref = 0;
  std::uint32_t unique_id = 0;
};

void WriteVolumeStructure(Block& b, const char (&identifier)[6]);
void WriteAnchor(Block& b, std::int32_t revision, std::uint32_t location);
void WriteMainSequence(std::vector<Block>* blocks, const VolumeInfo& v, std::uint32_t first);
void WriteTerminating(Block& b, std::int32_t revision, std::uint32_t location);
void WriteIntegrity(Block& b, const VolumeInfo& v);
void WriteFileSet(Block& b, const VolumeInfo& v);
void WriteFileEntry(Block& b, std::int32_t revision, const EntryInfo& e);
// Appends to a folder's data whose first block is `first_lbn`.
void AppendIdentifier(std::vector<std::uint8_t>* data, std::int32_t revision,
                      std::uint32_t first_lbn, const IdentifierInfo& id);

}  // namespace plat::imaging::udf
