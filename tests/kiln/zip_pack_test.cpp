#include "kiln/zip/zip_pipeline.h"

#include <sys/stat.h>
#include <sys/time.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/scratch_dir.h"
#include "support/scratch_mount.h"
#include "support/special_files.h"
#include "kiln/support/zip_readers.h"
#include "kiln/support/zip_tree.h"
#include "platform/base/error.h"

namespace orvtest {
namespace {

namespace fs = std::filesystem;
using kiln::zip::pack::ZipPipeline;
using kiln::zip::pack::ZipSettings;

constexpr std::uint32_t kDirectoryAttribute = 0x10;
constexpr std::uint32_t kHiddenAttribute = 0x02;
constexpr std::uint32_t kReadOnlyAttribute = 0x01;

// A builder that runs a test's hook before each read of a source, counting
// the reads from when the hook was set. A hook that returns a code makes
// that read fail with it, as a disk error part way through a file would.
class HookedBuilder : public kiln::zip::pack::ZipBuilder {
 public:
  using ZipBuilder::ZipBuilder;
  using Hook = std::function<plat::DWORD(int read_number)>;
  void BeforeReads(Hook hook) {
    hook_ = std::move(hook);
    reads_ = 0;
  }

 protected:
  bool ReadSource(plat::fs::FileHandle source, std::uint8_t* buffer, std::size_t size,
                  std::size_t* read) override {
    if (hook_) {
      if (const plat::DWORD code = hook_(++reads_)) {
        *read = 0;
        plat::SetLastError(code);
        return false;
      }
    }
    return ZipBuilder::ReadSource(source, buffer, size, read);
  }

 private:
  Hook hook_;
  int reads_ = 0;
};
using HookedPipeline = kiln::zip::pack::BasicZipPipeline<HookedBuilder>;

class ZipPack : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string missing = MissingZipReaders(); !missing.empty()) {
      GTEST_SKIP() << "ZIP readers not installed: " << missing;
    }
  }

  std::string Source(const std::string& relative) const { return scratch_ / ("src/" + relative); }
  void Write(const std::string& relative, const std::string& bytes) const {
    WriteAll(Source(relative), bytes);
  }

  // Packs the whole source folder as entry "src" into archive.zip.
  template <class Pipeline = ZipPipeline>
  void PackSource(Pipeline& zip) {
    ASSERT_TRUE(zip.Open(archive_, temporary_, nullptr));
    ASSERT_TRUE(zip.Start());
    EXPECT_TRUE(AddTree(zip, scratch_ / "src", "src"));
    EXPECT_TRUE(zip.Finish());
    zip.Stop();
    zip.Close(false);
    EXPECT_FALSE(fs::exists(temporary_));
  }

  // Both extractions give back the source tree.
  void ExpectExtractsToSource() {
    const std::string by_tool = scratch_ / "by-tool";
    const std::string by_python = scratch_ / "by-python";
    ASSERT_TRUE(ExtractWithCp932Tool(archive_, by_tool));
    ASSERT_TRUE(ExtractWithPython(archive_, by_python));
    EXPECT_TRUE(SameTree(Source(""), by_tool + "/src"));
    EXPECT_TRUE(SameTree(Source(""), by_python + "/src"));
  }

  ScratchDir scratch_;
  const std::string archive_ = scratch_ / "archive.zip";
  const std::string temporary_ = scratch_ / "archive.zip.temp";
};

// Every entry's local header begins where the one before it ends, and each
// local header carries the final CRC and sizes of the central directory.
void ExpectWholeAndPatched(const ZipListing& listing) {
  std::uint64_t next = 0;
  for (const ZipEntryInfo& e : listing.entries) {
    EXPECT_EQ(e.header_offset, next) << e.name;
    EXPECT_EQ(e.local_crc, e.crc) << e.name;
    EXPECT_EQ(e.local_version_needed, e.version_needed) << e.name;
    if (e.local_extra_hex.empty()) {
      EXPECT_EQ(e.local_compressed_size, e.compressed_size) << e.name;
      EXPECT_EQ(e.local_size, e.size) << e.name;
    }
    next = e.End();
  }
}

TEST_F(ZipPack, EveryKindOfEntryComesBackWhole) {
  fs::create_directories(Source("empty folder"));
  Write("data/empty", "");
  Write("data/one", "x");
  Write("data/exactly one read", TextBytes(32 << 10));
  Write("data/one read and a byte", TextBytes((32 << 10) + 1));
  Write("data/text.txt", TextBytes(300 << 10));
  Write("data/random.bin", RandomBytes(200 << 10));
  // Larger than the deflater compresses in one piece: streamed through zlib.
  Write("data/large.bin", TextBytes(5 << 20) + RandomBytes(4 << 20));
  Write("日本語/ファイル①～.txt", "中身");
  Write(".hidden", "h");
  Write("a/b/c/deep.txt", "deep");
  ZipPipeline zip;
  PackSource(zip);
  EXPECT_TRUE(AllReadersAccept(archive_));
  ExpectExtractsToSource();
  const ZipListing listing = ListZip(archive_);
  EXPECT_EQ(listing.entries.size(), 17u);
  EXPECT_EQ(listing.end_record_count, 17u);
  EXPECT_FALSE(listing.zip64_end);
  ExpectWholeAndPatched(listing);
}

// Names code page 932 cannot hold, and names that fold to one stored name
// ("café" and "cafè" both to "caf?", and the literal "caf?"), come back
// with every true name from unzip and 7-Zip, which read the Unicode Path
// fields; readers that know only CP932 still see distinct stored names.
TEST_F(ZipPack, NamesTheCodePageCannotHoldComeBackWhole) {
  const char* const names[] = {"한국어/문서.txt", "café.txt", "cafè.txt", "caf?.txt", "émoji 😀.txt",
                               "日本語/ファイル①～.txt", "plain.txt"};
  for (const char* name : names) Write(name, std::string("content of ") + name);
  fs::create_directories(Source("dossier é"));
  fs::create_directories(Source("dossier è"));
  ZipPipeline zip;
  PackSource(zip);
  EXPECT_TRUE(AllReadersAccept(archive_));
  for (const bool seven_zip : {false, true}) {
    const std::string extracted = scratch_ / (seven_zip ? "by-7z" : "by-unzip");
    ASSERT_TRUE(ExtractWithUnicodeNames(archive_, extracted, seven_zip));
    EXPECT_TRUE(SameTree(Source(""), extracted + "/src")) << (seven_zip ? "7z" : "unzip");
  }
  std::set<std::string> stored;
  const ZipListing listing = ListZip(archive_);
  for (const ZipEntryInfo& e : listing.entries) {
    EXPECT_TRUE(stored.insert(e.name).second) << "stored twice: " << e.name;
    const bool ascii = std::all_of(e.name.begin(), e.name.end(), [](char c) { return c > 0; });
    if (!ascii) {
      EXPECT_NE(e.local_extra_hex.find("7570"), std::string::npos) << e.name;  // id 0x7075
    }
  }
  EXPECT_TRUE(stored.count("src/plain.txt"));
  EXPECT_EQ(stored.count("src/caf?.txt") + stored.count("src/caf?~2.txt") + stored.count("src/caf?~3.txt"), 3u);
}

TEST_F(ZipPack, EntriesCarryTheFieldsTheFormatPrescribes) {
  fs::create_directories(Source("folder"));
  Write("empty", "");
  Write("text", TextBytes(10000));
  Write(".hidden", "h");
  Write("readonly", "r");
  fs::permissions(Source("readonly"), fs::perms::owner_read);
  // 2021-06-15 10:20:31 local time: stored with even seconds.
  tm local{};
  local.tm_year = 121;
  local.tm_mon = 5;
  local.tm_mday = 15;
  local.tm_hour = 10;
  local.tm_min = 20;
  local.tm_sec = 31;
  local.tm_isdst = -1;
  const timeval times[2] = {{mktime(&local), 0}, {mktime(&local), 0}};
  ASSERT_EQ(utimes(Source("text").c_str(), times), 0);
  ZipPipeline zip;
  PackSource(zip);
  const ZipListing listing = ListZip(archive_);
  ASSERT_EQ(listing.entries.size(), 6u);
  ExpectWholeAndPatched(listing);
  for (const ZipEntryInfo& e : listing.entries) {
    EXPECT_EQ(e.version_made_by, 10) << e.name;
    EXPECT_EQ(e.version_needed, 20) << e.name;
    EXPECT_EQ(e.flags, 0) << e.name;
    EXPECT_EQ(e.local_extra_hex, "") << e.name;
  }
  const auto entry = [&](const std::string& name) {
    for (const ZipEntryInfo& e : listing.entries) {
      if (e.name == name) return e;
    }
    ADD_FAILURE() << "no entry " << name;
    return ZipEntryInfo{};
  };
  for (const std::string folder : {"src/", "src/folder/"}) {
    const ZipEntryInfo e = entry(folder);
    EXPECT_EQ(e.method, 0);
    EXPECT_EQ(e.size, 0u);
    EXPECT_EQ(e.compressed_size, 0u);
    EXPECT_EQ(e.crc, 0u);
    EXPECT_NE(e.external_attributes & kDirectoryAttribute, 0u);
  }
  const ZipEntryInfo empty = entry("src/empty");
  EXPECT_EQ(empty.method, 8);
  EXPECT_EQ(empty.crc, 0u);
  EXPECT_EQ(empty.size, 0u);
  EXPECT_GT(empty.compressed_size, 0u);  // the final empty block
  const ZipEntryInfo text = entry("src/text");
  EXPECT_EQ(text.method, 8);
  EXPECT_EQ(text.size, 10000u);
  EXPECT_LT(text.compressed_size, 1000u);
  EXPECT_EQ(text.date_time, "2021-06-15 10:20:30");
  EXPECT_EQ(text.external_attributes & kDirectoryAttribute, 0u);
  EXPECT_NE(entry("src/.hidden").external_attributes & kHiddenAttribute, 0u);
  EXPECT_NE(entry("src/readonly").external_attributes & kReadOnlyAttribute, 0u);
}

TEST_F(ZipPack, SettingsSelectUtf8NamesOrStoredEntries) {
  struct Case {
    const char* what;
    ZipSettings settings;
    const char* encoding;
    int flags;
    int method;
  };
  const Case cases[] = {{"UTF-8 names", {true, true}, "utf-8", 0x0800, 8},
                        {"compression off", {false, false}, "cp932", 0, 0}};
  Write("日本語.txt", TextBytes(70000));
  Write("Ελληνικά.bin", RandomBytes(1000));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ZipPipeline zip(c.settings);
    PackSource(zip);
    EXPECT_TRUE(AllReadersAccept(archive_, c.encoding));
    const ZipListing listing = ListZip(archive_, c.encoding);
    ExpectWholeAndPatched(listing);
    for (const ZipEntryInfo& e : listing.entries) {
      EXPECT_EQ(e.flags, c.flags) << e.name;
      if (e.name.back() != '/') {
        EXPECT_EQ(e.method, c.method) << e.name;
      }
    }
    if (c.settings.utf8_names) {
      const std::string extracted = scratch_ / "utf8";
      ASSERT_TRUE(ExtractWithPython(archive_, extracted, c.encoding));
      EXPECT_TRUE(SameTree(Source(""), extracted + "/src"));
    } else {
      // CP932 has Greek letters but none with accents: those become "?".
      EXPECT_EQ(listing.entries.at(1).name, "src/Ελληνικ?.bin");
    }
  }
}

TEST_F(ZipPack, SourcesThatCannotBeOpenedAreReportedAndLeftOut) {
  Write("before", "b");
  Write("after", "a");
  ASSERT_EQ(mkfifo(Source("fifo").c_str(), 0600), 0);
  ASSERT_TRUE(MakeSocketFile(Source("socket")));
  struct Case {
    std::string path;
    plat::DWORD code;
  };
  const Case cases[] = {{Source("missing"), plat::ERROR_FILE_NOT_FOUND},
                        {Source("fifo"), plat::ERROR_CANT_ACCESS_FILE},
                        {Source("socket"), plat::ERROR_CANT_ACCESS_FILE}};
  ZipPipeline zip;
  ASSERT_TRUE(zip.Open(archive_, temporary_, nullptr));
  ASSERT_TRUE(zip.Start());
  ASSERT_TRUE(zip.AddFile(Source("before"), "before"));
  for (const Case& c : cases) {
    EXPECT_FALSE(zip.AddFile(c.path, "skipped"));
    EXPECT_EQ(plat::GetLastError(), c.code) << c.path;
  }
  ASSERT_TRUE(zip.AddFile(Source("after"), "after"));
  EXPECT_EQ(zip.ArchiveFailure(), 0u);
  ASSERT_TRUE(zip.Finish());
  zip.Close(false);
  const auto errors = zip.Errors();
  ASSERT_EQ(errors.size(), std::size(cases));
  for (std::size_t i = 0; i < errors.size(); ++i) {
    EXPECT_EQ(errors[i].item->source_path, cases[i].path);
    EXPECT_EQ(errors[i].code, cases[i].code);
  }
  EXPECT_TRUE(AllReadersAccept(archive_));
  const ZipListing listing = ListZip(archive_);
  ASSERT_EQ(listing.entries.size(), 2u);
  EXPECT_EQ(listing.entries[0].name, "before");
  EXPECT_EQ(listing.entries[1].name, "after");
}

// A read that fails part way, or a file that changes after its first read
// (one that grows past the deflater's whole-entry buffer it was small
// enough for when opened, one cut short, one rewritten in place), must not
// leave an entry truncated or mixed under a CRC of what was read: the
// entry is taken back out of the archive, the source is reported with the
// read's code or 1006, and the archive goes on.
TEST_F(ZipPack, EntryNotReadWholeIsTakenBack) {
  using BeforeRead = std::function<plat::DWORD(int read, const std::string& path)>;
  const auto fail_at = [](int failing_read) -> BeforeRead {
    return [=](int read, const std::string&) {
      return read == failing_read ? plat::ERROR_IO_DEVICE : plat::ERROR_SUCCESS;
    };
  };
  const auto change = [](std::function<void(const std::string&)> how) -> BeforeRead {
    return [=](int read, const std::string& path) {
      if (read == 2) how(path);
      return plat::ERROR_SUCCESS;
    };
  };
  struct Case {
    const char* what;
    std::string content;
    BeforeRead before_read;
    plat::DWORD code;
  };
  const Case cases[] = {
      {"first read", TextBytes(100000), fail_at(1), plat::ERROR_IO_DEVICE},
      {"part way", TextBytes(100000), fail_at(3), plat::ERROR_IO_DEVICE},
      {"the read that finds the end", TextBytes(32 << 10), fail_at(2), plat::ERROR_IO_DEVICE},
      {"part way through a streamed entry", TextBytes(9 << 20), fail_at(200),
       plat::ERROR_IO_DEVICE},
      {"grown", TextBytes(1000), change([](const std::string& path) {
         std::ofstream(path, std::ios::app | std::ios::binary)
             << RandomBytes(1 << 20) + TextBytes(9 << 20);
       }),
       plat::ERROR_FILE_INVALID},
      {"cut", TextBytes(100000), change([](const std::string& path) { fs::resize_file(path, 10); }),
       plat::ERROR_FILE_INVALID},
      {"rewritten in place", TextBytes(100000), change([](const std::string& path) {
         std::fstream(path, std::ios::in | std::ios::out | std::ios::binary) << RandomBytes(100000);
       }),
       plat::ERROR_FILE_INVALID},
  };
  Write("before", TextBytes(5000));
  Write("after", RandomBytes(5000));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Write("flaky", c.content);
    HookedPipeline zip;
    ASSERT_TRUE(zip.Open(archive_, temporary_, nullptr));
    ASSERT_TRUE(zip.Start());
    ASSERT_TRUE(zip.AddFile(Source("before"), "before"));
    zip.builder().BeforeReads([&](int read) { return c.before_read(read, Source("flaky")); });
    EXPECT_FALSE(zip.AddFile(Source("flaky"), "flaky"));
    EXPECT_EQ(plat::GetLastError(), c.code);
    EXPECT_EQ(zip.ArchiveFailure(), 0u);
    zip.builder().BeforeReads(nullptr);
    ASSERT_TRUE(zip.AddFile(Source("after"), "after"));
    ASSERT_TRUE(zip.Finish());
    zip.Close(false);
    const auto errors = zip.Errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].code, c.code);
    EXPECT_EQ(errors[0].item->source_path, Source("flaky"));
    EXPECT_TRUE(AllReadersAccept(archive_));
    const ZipListing listing = ListZip(archive_);
    ASSERT_EQ(listing.entries.size(), 2u);
    EXPECT_EQ(listing.entries[1].name, "after");
    ExpectWholeAndPatched(listing);
    const std::string extracted = scratch_ / "out";
    ASSERT_TRUE(ExtractWithPython(archive_, extracted));
    EXPECT_EQ(ReadAll(extracted + "/before"), TextBytes(5000));
    EXPECT_EQ(ReadAll(extracted + "/after"), ReadAll(Source("after")));
    fs::remove_all(extracted);
  }
}

// A cancel set while a large entry is read ends it at the next chunk: the
// archive is given up at once instead of after the whole file.
TEST_F(ZipPack, CancelStopsALargeEntryWithinAChunk) {
  Write("large", TextBytes(32 << 20));
  std::atomic<bool> cancel{false};
  HookedPipeline zip;
  zip.SetCancelFlag(&cancel);
  ASSERT_TRUE(zip.Open(archive_, temporary_, nullptr));
  ASSERT_TRUE(zip.Start());
  int reads = 0;
  zip.builder().BeforeReads([&](int read) {
    reads = read;
    if (read == 3) cancel = true;
    return plat::ERROR_SUCCESS;
  });
  EXPECT_FALSE(zip.AddFile(Source("large"), "large"));
  EXPECT_EQ(plat::GetLastError(), plat::ERROR_CANCELLED);
  EXPECT_EQ(reads, 3);
  EXPECT_FALSE(zip.Finish());
  zip.Close(true);
  EXPECT_FALSE(fs::exists(archive_));
}

// The kernel refuses to read unmapped memory: a real read error.
TEST_F(ZipPack, RealReadErrorIsReportedWithItsCode) {
  Write("after", "a");
  ZipPipeline zip;
  ASSERT_TRUE(zip.Open(archive_, temporary_, nullptr));
  ASSERT_TRUE(zip.Start());
  if (zip.AddFile("/proc/self/mem", "mem") || plat::GetLastError() != plat::ERROR_IO_DEVICE) {
    GTEST_SKIP() << "/proc/self/mem did not fail its read here";
  }
  ASSERT_TRUE(zip.AddFile(Source("after"), "after"));
  ASSERT_TRUE(zip.Finish());
  zip.Close(false);
  EXPECT_TRUE(AllReadersAccept(archive_));
  const ZipListing listing = ListZip(archive_);
  ASSERT_EQ(listing.entries.size(), 1u);
  ExpectWholeAndPatched(listing);
}

// A full disk under the archive fails the run -- at the AddFile that sees
// it or at Finish, whichever comes first -- and leaves no archive behind.
TEST_F(ZipPack, FailedWritesFailTheRunAndLeaveNoArchive) {
  ScratchMount disk(scratch_ / "small", "tmpfs", "size=1M");
  ORVTEST_REQUIRE_MOUNT(disk);
  Write("big.bin", RandomBytes(3 << 20));
  Write("small", "s");
  const std::string archive = disk.path() + "/archive.zip";
  const std::string temporary = disk.path() + "/archive.zip.temp";
  ZipPipeline zip;
  ASSERT_TRUE(zip.Open(archive, temporary, nullptr));
  ASSERT_TRUE(zip.Start());
  const bool added = zip.AddFile(Source("big.bin"), "big.bin") && zip.AddFile(Source("small"), "small");
  const plat::DWORD add_error = plat::GetLastError();
  const bool finished = zip.Finish();
  zip.Stop();
  EXPECT_FALSE(added && finished);
  if (!added) {
    EXPECT_EQ(add_error, plat::ERROR_DISK_FULL);
  }
  EXPECT_FALSE(finished);
  EXPECT_EQ(zip.ArchiveFailure(), plat::ERROR_DISK_FULL);
  zip.Close(true);
  EXPECT_FALSE(fs::exists(archive));
  EXPECT_FALSE(fs::exists(temporary));
}

TEST_F(ZipPack, StopDuringAddFileDeletesTheArchive) {
  Write("file", "f");
  ZipPipeline zip;
  ASSERT_TRUE(zip.Open(archive_, temporary_, nullptr));
  ASSERT_TRUE(zip.Start());
  zip.Cancel();
  EXPECT_FALSE(zip.AddFile(Source("file"), "file"));
  EXPECT_EQ(plat::GetLastError(), plat::ERROR_REQUEST_ABORTED);
  EXPECT_FALSE(fs::exists(archive_));
  EXPECT_FALSE(fs::exists(temporary_));
  EXPECT_FALSE(zip.Finish());
  zip.Stop();
  zip.Close(true);
}

TEST_F(ZipPack, CallsOutOfOrderOrWithoutArgumentsAreRefused) {
  Write("file", "f");
  ZipPipeline zip;
  EXPECT_FALSE(zip.AddFile(Source("file"), "file"));
  EXPECT_EQ(plat::GetLastError(), plat::ERROR_INVALID_HANDLE);
  EXPECT_FALSE(zip.Open(scratch_ / "missing/a.zip", scratch_ / "a.temp", nullptr));
  EXPECT_EQ(plat::GetLastError(), plat::ERROR_PATH_NOT_FOUND);
  EXPECT_FALSE(zip.Open(archive_, scratch_ / "missing/a.temp", nullptr));
  EXPECT_EQ(plat::GetLastError(), plat::ERROR_PATH_NOT_FOUND);
  EXPECT_FALSE(fs::exists(archive_)) << "a half-opened archive is removed";

  ASSERT_TRUE(zip.Open(archive_, temporary_, nullptr));
  EXPECT_FALSE(zip.Open(scratch_ / "second.zip", scratch_ / "second.temp", nullptr));
  EXPECT_EQ(plat::GetLastError(), plat::ERROR_INVALID_HANDLE);
  EXPECT_FALSE(fs::exists(scratch_ / "second.zip"));
  ASSERT_TRUE(zip.Start());
  EXPECT_FALSE(zip.AddFile("", "name"));
  EXPECT_EQ(plat::GetLastError(), plat::ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(zip.AddFile(Source("file"), ""));
  EXPECT_EQ(plat::GetLastError(), plat::ERROR_INVALID_PARAMETER);
  EXPECT_TRUE(zip.AddFile(Source("file"), "file"));
  EXPECT_TRUE(zip.Finish());
  zip.Stop();
  zip.Close(true);
  EXPECT_FALSE(fs::exists(archive_));
  EXPECT_FALSE(fs::exists(temporary_));
}

TEST_F(ZipPack, ReopenedPipelineWritesAFreshArchive) {
  Write("file", TextBytes(50000));
  ZipPipeline zip;
  PackSource(zip);
  fs::rename(archive_, scratch_ / "first.zip");
  PackSource(zip);
  EXPECT_TRUE(AllReadersAccept(archive_));
  EXPECT_EQ(ReadAll(archive_), ReadAll(scratch_ / "first.zip"));
}

}  // namespace
}  // namespace orvtest
