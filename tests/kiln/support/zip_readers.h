#pragma once
// The independent ZIP readers the tests check our archives with: Info-ZIP
// unzip, 7-Zip and Python's zipfile (through zip_examine.py beside this
// file). Tests skip, saying which, when one of them is not installed.

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace orvtest {

// The readers that are missing here, e.g. "7z python3"; empty when all are.
std::string MissingZipReaders();

// `unzip -t`, `7z t` and zipfile's testzip() all accept the archive.
// Entry names without the UTF-8 flag are read as `encoding` (cp932 ...).
::testing::AssertionResult AllReadersAccept(const std::string& archive,
                                            const std::string& encoding = "cp932");

// One entry as Python reads it (central directory) and as its local header
// says.
struct ZipEntryInfo {
  std::string name;
  int method = 0;
  std::uint32_t crc = 0;
  std::uint64_t compressed_size = 0;
  std::uint64_t size = 0;
  std::uint32_t external_attributes = 0;
  int flags = 0;
  int version_made_by = 0;
  int version_needed = 0;
  std::uint64_t header_offset = 0;
  std::string date_time;  // "YYYY-MM-DD hh:mm:ss"
  int local_version_needed = 0;
  int local_flags = 0;
  int local_method = 0;
  std::uint32_t local_crc = 0;
  std::uint32_t local_compressed_size = 0;  // the 32-bit fields as written
  std::uint32_t local_size = 0;
  std::size_t local_name_length = 0;
  std::string local_extra_hex;
  // Where the next entry's local header begins when nothing lies between.
  std::uint64_t End() const {
    return header_offset + 30 + local_name_length + local_extra_hex.size() / 2 + compressed_size;
  }
};
struct ZipListing {
  std::vector<ZipEntryInfo> entries;
  std::uint64_t end_record_count = 0;  // the 16-bit count of the end record
  bool zip64_end = false;              // a zip64 end record and locator precede it
};
// Fails the calling test (and returns an empty listing) when Python cannot
// read the archive.
ZipListing ListZip(const std::string& archive, const std::string& encoding = "cp932");

// Extracts with `unzip -O CP932`, or where this unzip has no -O option
// (Debian's has none; it turns the names into Latin-1 look-alikes) with
// `7z x`, which writes the stored CP932 bytes that are then decoded.
::testing::AssertionResult ExtractWithCp932Tool(const std::string& archive,
                                                const std::string& folder);
// Extracts with plain `unzip` or `7z x` in a UTF-8 locale, as a user would:
// names come from the Unicode Path fields where entries have them.
::testing::AssertionResult ExtractWithUnicodeNames(const std::string& archive,
                                                   const std::string& folder, bool seven_zip);
// Extracts with Python, names without the UTF-8 flag read as `encoding`.
::testing::AssertionResult ExtractWithPython(const std::string& archive, const std::string& folder,
                                             const std::string& encoding = "cp932");
// Every entry matches ROOT/name: folders exist, files by size and CRC
// (for trees too large to extract).
::testing::AssertionResult EntriesMatchTree(const std::string& archive, const std::string& root);

// Both folders hold the same names, folders and file contents.
::testing::AssertionResult SameTree(const std::string& expected, const std::string& actual);

}  // namespace orvtest
