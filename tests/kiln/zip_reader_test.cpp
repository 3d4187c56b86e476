// ZipReader on archives written by an independent writer (Python's
// zipfile): every form it must read, then archives damaged the ways a
// hostile or broken file is, each refused with 13 rather than believed.

#include "kiln/zip/zip_reader.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/base/error.h"
#include "support/scratch_dir.h"
#include "support/shell.h"

namespace {

using orvtest::ReadAll;
using orvtest::ScratchDir;
using orvtest::WriteAll;

// stored.txt (stored), big.bin (deflated, 300 KB), 日本語.txt (UTF-8 flag),
// a folder entry; with `zip64` the limits are lowered so that zipfile puts
// sizes and offsets in zip64 extra fields and writes the zip64 end records.
void WriteArchive(const std::string& path, bool zip64) {
  const std::string script =
      "import zipfile, sys\n" +
      std::string(zip64 ? "zipfile.ZIP64_LIMIT = 5\nzipfile.ZIP_FILECOUNT_LIMIT = 2\n" : "") +
      "z = zipfile.ZipFile(sys.argv[1], 'w')\n"
      "z.writestr(zipfile.ZipInfo('dir/'), b'')\n"
      "z.writestr('stored.txt', b'plain text', compress_type=zipfile.ZIP_STORED)\n"
      "with z.open(zipfile.ZipInfo('big.bin'), 'w', force_zip64=" + std::string(zip64 ? "True" : "False") +
      ") as f:\n"
      "    f.write(bytes(range(256)) * 1200)\n"
      "z.writestr('日本語.txt', '名前'.encode(), compress_type=zipfile.ZIP_DEFLATED)\n"
      "z.close()\n";
  WriteAll(path + ".py", script);
  orvtest::Shell("python3 '" + path + ".py' '" + path + "'");
}

std::string ReadWhole(const kiln::zip::ZipReader& zip, const kiln::zip::ZipEntry& entry,
                      kiln::InflateStatus& status) {
  std::string data;
  status = zip.ReadEntry(entry, [&](const std::uint8_t* bytes, std::size_t length) {
    data.append(reinterpret_cast<const char*>(bytes), length);
    return true;
  });
  return data;
}

class ZipReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!orvtest::HaveTool("python3")) GTEST_SKIP() << "python3 is not installed";
  }
  ScratchDir dir_;
};

TEST_F(ZipReaderTest, ReadsStoredDeflatedUtf8AndZip64Entries) {
  std::string expected_big;
  for (int i = 0; i < 1200; ++i)
    for (int b = 0; b < 256; ++b) expected_big += static_cast<char>(b);
  for (const bool zip64 : {false, true}) {
    SCOPED_TRACE(zip64);
    const std::string archive = dir_ / (zip64 ? "64.zip" : "32.zip");
    WriteArchive(archive, zip64);
    kiln::zip::ZipReader zip;
    ASSERT_TRUE(zip.Open(archive)) << plat::GetLastError();
    ASSERT_EQ(zip.Entries().size(), 4u);
    EXPECT_TRUE(zip.Entries()[0].IsFolder());
    const std::pair<const char*, std::string> contents[] = {
        {"stored.txt", "plain text"}, {"big.bin", expected_big}, {"日本語.txt", "名前"}};
    for (std::size_t i = 0; i < 3; ++i) {
      const kiln::zip::ZipEntry& entry = zip.Entries()[i + 1];
      EXPECT_EQ(entry.name, contents[i].first);
      kiln::InflateStatus status;
      EXPECT_EQ(ReadWhole(zip, entry, status), contents[i].second) << entry.name;
      EXPECT_EQ(status, kiln::InflateStatus::Complete) << entry.name;
    }
  }
}

TEST_F(ZipReaderTest, RefusesDamagedArchives) {
  const std::string good = dir_ / "good.zip";
  WriteArchive(good, false);
  const std::string bytes = ReadAll(good);
  const std::size_t end = bytes.rfind("PK\x05\x06");
  const std::size_t directory = bytes.find("PK\x01\x02");
  ASSERT_NE(end, std::string::npos);
  const auto put32 = [](std::string& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>(v >> (8 * i));
  };
  const struct {
    const char* label;
    std::function<void(std::string&)> damage;
  } cases[] = {
      {"cut short", [](std::string& b) { b.resize(b.size() / 2); }},
      {"more entries than the directory holds", [&](std::string& b) { b[end + 10] = 100; }},
      {"directory past its end", [&](std::string& b) { put32(b, end + 16, static_cast<std::uint32_t>(end)); }},
      {"zip64 marker without zip64 records", [&](std::string& b) { put32(b, end + 16, 0xFFFFFFFF); }},
      {"entry offset inside the directory",
       [&](std::string& b) { put32(b, directory + 42, static_cast<std::uint32_t>(directory)); }},
      {"zip64 size marker without its extra field", [&](std::string& b) { put32(b, directory + 24, 0xFFFFFFFF); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::string damaged = bytes;
    c.damage(damaged);
    const std::string path = dir_ / "damaged.zip";
    WriteAll(path, damaged);
    kiln::zip::ZipReader zip;
    EXPECT_FALSE(zip.Open(path));
    EXPECT_EQ(plat::GetLastError(), plat::ERROR_INVALID_DATA);
  }
}

TEST_F(ZipReaderTest, AnEntryWhoseDataDoesNotMatchItsRecordIsDamaged) {
  const std::string path = dir_ / "entry.zip";
  WriteArchive(path, false);
  std::string bytes = ReadAll(path);
  const std::size_t data = bytes.find("big.bin") + std::string("big.bin").size() + 100;
  bytes[data] = static_cast<char>(bytes[data] ^ 0x20);
  const std::size_t stored = bytes.find("plain text");
  bytes[stored] = 'P';  // stored data: only the CRC tells
  WriteAll(path, bytes);
  kiln::zip::ZipReader zip;
  ASSERT_TRUE(zip.Open(path));
  for (const std::size_t i : {1u, 2u}) {
    kiln::InflateStatus status;
    ReadWhole(zip, zip.Entries()[i], status);
    EXPECT_EQ(status, kiln::InflateStatus::Damaged) << zip.Entries()[i].name;
    EXPECT_EQ(plat::GetLastError(), plat::ERROR_INVALID_DATA);
  }
}

}  // namespace
