#include "kiln/zip/zip_records.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kiln/zip/dos_date_time.h"
#include "kiln/buffers/little_endian.h"

namespace orvtest {
namespace {

using namespace kiln::zip::pack;
using kiln::LoadLittleEndian;

constexpr std::uint64_t k4GiB = 0x100000000;

// The rewrite of a local header once the entry's sizes are known. A size of
// exactly 0xFFFFFFFF must go to zip64 too: readers take that value as "see
// the zip64 field".
TEST(ZipRecords, FinalSizesChooseBetween32BitFieldsAndZip64) {
  struct Case {
    std::uint64_t compressed, uncompressed;
    bool reserved;
    bool accepted, zip64;
  };
  const Case cases[] = {
      {100, 200, false, true, false},
      {0xFFFFFFFE, 0xFFFFFFFE, true, true, false},  // reserved but not needed: zeros stay
      {10, 0xFFFFFFFF, true, true, true},
      {0xFFFFFFFF, 0xFFFFFFF0, true, true, true},
      {5000, k4GiB + 1, true, true, true},
      {5000, k4GiB + 1, false, false, false},  // no room was reserved
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.compressed << " / " << c.uncompressed);
    LocalHeaderFields fields;
    fields.zip64_reserved = c.reserved;
    ZipEntryDescriptor entry;
    entry.zip64_reserved = c.reserved;
    entry.local_header = LocalHeaderImage(fields);
    entry.compressed_size = c.compressed;
    entry.uncompressed_size = c.uncompressed;
    const ZipEntryDescriptor before = entry;
    ASSERT_EQ(FinalizeEntrySizes(entry), c.accepted);
    if (!c.accepted) {
      EXPECT_EQ(entry.local_header, before.local_header);
      continue;
    }
    const std::uint8_t* header = entry.local_header.data();
    EXPECT_EQ(entry.zip64_final, c.zip64);
    EXPECT_EQ(LoadLittleEndian<std::uint16_t>(header + 4), c.zip64 ? 45 : 20);
    EXPECT_EQ(LoadLittleEndian<std::uint32_t>(header + 18), c.zip64 ? 0xFFFFFFFF : c.compressed);
    EXPECT_EQ(LoadLittleEndian<std::uint32_t>(header + 22), c.zip64 ? 0xFFFFFFFF : c.uncompressed);
    EXPECT_EQ(LoadLittleEndian<std::uint16_t>(header + 28), c.reserved ? 20 : 0);
    const std::uint8_t* extra = entry.zip64_extra.data();
    if (c.zip64) {
      EXPECT_EQ(LoadLittleEndian<std::uint16_t>(extra), 1);
      EXPECT_EQ(LoadLittleEndian<std::uint16_t>(extra + 2), 16);
      EXPECT_EQ(LoadLittleEndian<std::uint64_t>(extra + 4), c.uncompressed);
      EXPECT_EQ(LoadLittleEndian<std::uint64_t>(extra + 12), c.compressed);
    } else {
      EXPECT_EQ(entry.zip64_extra, (std::array<std::uint8_t, kZip64ExtraSize>{}));
    }
  }
}

TEST(ZipRecords, CentralRecordMovesWhatDoesNotFitToItsZip64Field) {
  struct Case {
    std::uint64_t compressed, uncompressed, offset;
    std::vector<std::uint64_t> zip64_values;  // in the order the format gives them
  };
  const Case cases[] = {
      {10, 20, 0xFFFFFFFE, {}},
      {10, 20, 0xFFFFFFFF, {0xFFFFFFFF}},
      {10, k4GiB, k4GiB + 7, {k4GiB, 10, k4GiB + 7}},
      {10, k4GiB, 30, {k4GiB, 10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    LocalHeaderFields fields;
    fields.zip64_reserved = true;
    fields.name_length = 4;
    ZipEntryDescriptor entry;
    entry.attributes = 0x21;
    entry.zip64_reserved = true;
    entry.local_header = LocalHeaderImage(fields);
    SetEntryCrc(entry, 0xCAFEF00D);
    entry.compressed_size = c.compressed;
    entry.uncompressed_size = c.uncompressed;
    ASSERT_TRUE(FinalizeEntrySizes(entry));
    const std::vector<std::uint8_t> record = CentralDirectoryRecord(entry, "name", c.offset);
    const std::uint8_t* p = record.data();
    const std::size_t extra_length = c.zip64_values.empty() ? 0 : 4 + 8 * c.zip64_values.size();
    ASSERT_EQ(record.size(), kCentralHeaderSize + 4 + extra_length);
    EXPECT_EQ(LoadLittleEndian<std::uint32_t>(p), 0x02014B50u);
    EXPECT_EQ(LoadLittleEndian<std::uint16_t>(p + 4), 10);
    EXPECT_EQ(LoadLittleEndian<std::uint32_t>(p + 16), 0xCAFEF00D);
    EXPECT_EQ(LoadLittleEndian<std::uint32_t>(p + 20),
              entry.zip64_final ? 0xFFFFFFFF : c.compressed);
    EXPECT_EQ(LoadLittleEndian<std::uint16_t>(p + 30), extra_length);
    EXPECT_EQ(LoadLittleEndian<std::uint32_t>(p + 38), 0x21u);
    EXPECT_EQ(LoadLittleEndian<std::uint32_t>(p + 42),
              c.offset >= 0xFFFFFFFF ? 0xFFFFFFFF : c.offset);
    EXPECT_EQ(std::string(p + 46, p + 50), "name");
    for (std::size_t i = 0; i < c.zip64_values.size(); ++i) {
      EXPECT_EQ(LoadLittleEndian<std::uint64_t>(p + 54 + 8 * i), c.zip64_values[i]);
    }
  }
}

TEST(ZipRecords, EndRecordsGoZip64WhenCountSizeOrOffsetReachTheirMarkers) {
  struct Case {
    std::uint64_t entries, size, offset;
    bool zip64;
  };
  const Case cases[] = {
      {0xFFFE, 1000, 2000, false},  {0xFFFF, 1000, 2000, true},   {70000, 1000, 2000, true},
      {3, 0xFFFFFFFF, 2000, true},  {3, 1000, 0xFFFFFFFE, false}, {3, 1000, k4GiB, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.entries << " " << c.size << " " << c.offset);
    const std::vector<std::uint8_t> records = EndOfArchiveRecords(c.entries, c.size, c.offset);
    ASSERT_EQ(records.size(), c.zip64 ? 98u : 22u);
    const std::uint8_t* end = records.data() + records.size() - 22;
    EXPECT_EQ(LoadLittleEndian<std::uint32_t>(end), 0x06054B50u);
    EXPECT_EQ(LoadLittleEndian<std::uint16_t>(end + 8), c.entries >= 0xFFFF ? 0xFFFF : c.entries);
    EXPECT_EQ(LoadLittleEndian<std::uint16_t>(end + 10), c.entries >= 0xFFFF ? 0xFFFF : c.entries);
    EXPECT_EQ(LoadLittleEndian<std::uint32_t>(end + 12),
              c.size >= 0xFFFFFFFF ? 0xFFFFFFFF : c.size);
    EXPECT_EQ(LoadLittleEndian<std::uint32_t>(end + 16),
              c.offset >= 0xFFFFFFFF ? 0xFFFFFFFF : c.offset);
    if (!c.zip64) continue;
    const std::uint8_t* record = records.data();
    EXPECT_EQ(LoadLittleEndian<std::uint32_t>(record), 0x06064B50u);
    EXPECT_EQ(LoadLittleEndian<std::uint64_t>(record + 4), 44u);
    EXPECT_EQ(LoadLittleEndian<std::uint16_t>(record + 14), 45);
    EXPECT_EQ(LoadLittleEndian<std::uint64_t>(record + 24), c.entries);
    EXPECT_EQ(LoadLittleEndian<std::uint64_t>(record + 32), c.entries);
    EXPECT_EQ(LoadLittleEndian<std::uint64_t>(record + 40), c.size);
    EXPECT_EQ(LoadLittleEndian<std::uint64_t>(record + 48), c.offset);
    const std::uint8_t* locator = record + 56;
    EXPECT_EQ(LoadLittleEndian<std::uint32_t>(locator), 0x07064B50u);
    EXPECT_EQ(LoadLittleEndian<std::uint64_t>(locator + 8), c.offset + c.size);
    EXPECT_EQ(LoadLittleEndian<std::uint32_t>(locator + 16), 1u);
  }
}

TEST(ZipRecords, DosStampsKeepTwoSecondStepsAndTheFormatsYears) {
  struct Case {
    plat::LocalTime local;
    int year, month, day, hour, minute, second;
  };
  const Case cases[] = {
      {{2024, 2, 29, 13, 45, 59}, 2024, 2, 29, 13, 45, 58},
      {{1980, 1, 1, 0, 0, 0}, 1980, 1, 1, 0, 0, 0},
      {{1979, 12, 31, 23, 59, 59}, 1980, 1, 1, 0, 0, 0},
      {{2107, 12, 31, 23, 59, 59}, 2107, 12, 31, 23, 59, 58},
      {{2150, 6, 1, 12, 0, 0}, 2107, 12, 31, 23, 59, 58},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(plat::FormatLocalTime(c.local));
    const DosDateTime stamp = ToDosDateTime(plat::FileTimeFromLocal(c.local));
    EXPECT_EQ(stamp.date >> 9, c.year - 1980);
    EXPECT_EQ((stamp.date >> 5) & 0xF, c.month);
    EXPECT_EQ(stamp.date & 0x1F, c.day);
    EXPECT_EQ(stamp.time >> 11, c.hour);
    EXPECT_EQ((stamp.time >> 5) & 0x3F, c.minute);
    EXPECT_EQ((stamp.time & 0x1F) * 2, c.second);
  }
}

}  // namespace
}  // namespace orvtest
