// Crafted QVA archives a restore must survive: names that lead out of the
// destination, trailers and index records that lie about sizes, streams
// that are cut, undecodable or not what their records say. Nothing may be
// written outside the destination, no size is believed before it is
// checked, and a file that does not decode whole never replaces one that
// was already there.

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kiln/qva/qva_index_walker.h"
#include "kiln/qva/unpack/qva_unpacker.h"
#include "support/qva_archives.h"
#include "support/scratch_dir.h"

namespace orvtest {
namespace {

namespace fs = std::filesystem;
using kiln::qva::QvaFileRecord;
using kiln::qva::QvaStreamRecord;
using kiln::qva::QvaTrailer;
using kiln::qva::unpack::ExtractArchive;
using kiln::qva::unpack::QvaUnpackFailure;
using Failures = std::vector<std::pair<std::string, std::uint32_t>>;

constexpr std::uint32_t kInvalidData = plat::ERROR_INVALID_DATA;

// A destination with a link to a folder outside it, a file that must
// survive, and the outside folder that must stay empty.
class QvaHostile : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dest());
    fs::create_directories(outside());
    fs::create_directory_symlink("../outside", dest() + "/link");
    WriteAll(dest() + "/victim.txt", "precious");
  }
  void TearDown() override {
    EXPECT_TRUE(fs::is_empty(outside())) << "something was written outside the destination";
    for (const auto& entry : fs::directory_iterator(scratch_.path())) {
      const std::string name = entry.path().filename().string();
      EXPECT_TRUE(name == "dest" || name == "outside" || name == "a.qva") << name;
    }
    for (const auto& entry : fs::recursive_directory_iterator(dest())) {
      EXPECT_NE(entry.path().filename().string().rfind(".qva", 0), 0u)
          << "temporary file left: " << entry.path();
    }
  }

  std::string dest() { return scratch_ / "dest"; }
  std::string outside() { return scratch_ / "outside"; }
  std::string archive() { return scratch_ / "a.qva"; }

  // Extracts the archive's bytes into the destination; `opened` is what
  // ExtractArchive returned.
  Failures Extract(const std::string& bytes, bool& opened, const std::string& password = "") {
    WriteAll(archive(), bytes);
    std::vector<QvaUnpackFailure> failures;
    opened = ExtractArchive(archive(), password, dest(), true, failures, kSmallPools);
    return Named(failures);
  }
  Failures Extract(const CraftedArchive& crafted) {
    bool opened = false;
    Failures failures = Extract(crafted.Bytes(), opened, crafted.password);
    EXPECT_TRUE(opened) << plat::GetLastError();
    return failures;
  }

  ScratchDir scratch_;
};

TEST_F(QvaHostile, NamesThatLeaveTheDestinationAreRefusedAndTheRestIsRestored) {
  const std::vector<std::string> names = {
      "../evil.txt",        "a\\..\\..\\evil.txt", "a/../evil.txt", "/tmp/evil.txt",
      "\\evil.txt",         "C:evil.txt",          "c:\\evil.txt",  "a\\\\evil.txt",
      "a\\evil.txt\\",      ".",                   "..",            std::string("ev\0il.txt", 8),
      "link\\evil.txt",     "link/sub/evil.txt",   "./evil.txt",
  };
  for (const std::string& name : names) {
    for (const bool folder : {false, true}) {
      CraftedArchive crafted;
      crafted.entries = {folder ? CraftedFolder(name) : CraftedFile(name, "evil"),
                         CraftedFile("ok\\good.txt", "good")};
      EXPECT_EQ(Extract(crafted), (Failures{{name, kInvalidData}})) << name << folder;
      EXPECT_EQ(ReadAll(dest() + "/ok/good.txt"), "good");
    }
  }
  // A folder entry that is the link itself would hand the link on as a folder.
  CraftedArchive crafted;
  crafted.entries = {CraftedFolder("link")};
  EXPECT_EQ(Extract(crafted), (Failures{{"link", kInvalidData}}));
  EXPECT_EQ(ReadAll(dest() + "/victim.txt"), "precious");
}

TEST_F(QvaHostile, TrailerThatDoesNotFitTheArchiveIsRefusedWith13) {
  CraftedArchive good;
  good.entries = {CraftedFile("victim.txt", "replaced")};
  const std::string bytes = good.Bytes();
  struct Case {
    const char* what;
    std::string bytes;
  };
  auto edited = [&](void (*edit)(QvaTrailer&)) {
    CraftedArchive crafted = good;
    crafted.edit_trailer = edit;
    return crafted.Bytes();
  };
  const std::vector<Case> cases = {
      {"empty", ""},
      {"shorter than a trailer", bytes.substr(bytes.size() - 35)},
      {"garbage", RandomBytes(1000, 7)},
      {"cut by one byte", bytes.substr(0, bytes.size() - 1)},
      {"cut in half", bytes.substr(0, bytes.size() / 2)},
      {"magic", edited([](QvaTrailer& t) { t.version = 0x0200; })},
      {"index past the trailer", edited([](QvaTrailer& t) { t.index_offset = 1u << 20; })},
      {"index offset wraps", edited([](QvaTrailer& t) { t.index_offset = ~0ull; })},
      {"more files than records", edited([](QvaTrailer& t) { t.file_count = 3; })},
      {"huge file count", edited([](QvaTrailer& t) { t.file_count = 1ull << 62; })},
      {"huge stream count", edited([](QvaTrailer& t) { t.stream_count = ~0ull; })},
  };
  for (const Case& c : cases) {
    bool opened = true;
    EXPECT_TRUE(Extract(c.bytes, opened).empty()) << c.what;
    EXPECT_FALSE(opened) << c.what;
    EXPECT_EQ(plat::GetLastError(), kInvalidData) << c.what;
  }
  EXPECT_EQ(ReadAll(dest() + "/victim.txt"), "precious");
}

// An index record that cannot be right ends the walk with 13; what was
// queued before it is restored, nothing after it.
TEST_F(QvaHostile, UnsoundIndexRecordEndsTheWalkWith13) {
  struct Case {
    const char* what;
    std::function<void(CraftedEntry&)> edit;
  };
  const std::vector<Case> cases = {
      {"empty name", [](CraftedEntry& e) { e.edit = [](QvaFileRecord& r) { r.name_length = 0; }; }},
      {"name longer than the index", [](CraftedEntry& e) { e.edit = [](QvaFileRecord& r) { r.name_length = 0xFFFF; }; }},
      {"no streams", [](CraftedEntry& e) { e.edit = [](QvaFileRecord& r) { r.stream_count = 0; }; }},
      {"more streams than records", [](CraftedEntry& e) { e.edit = [](QvaFileRecord& r) { r.stream_count = 9; }; }},
      {"named main stream", [](CraftedEntry& e) { e.streams[0].name = ":x:$DATA"; }},
      {"stream name longer than the index", [](CraftedEntry& e) {
         e.streams[0].edit = [](QvaStreamRecord& r) { r.name_length = 0xFFFF; };
       }},
  };
  for (const Case& c : cases) {
    CraftedArchive crafted;
    crafted.entries = {CraftedFile("first.txt", "first"), CraftedFile("victim.txt", "replaced")};
    c.edit(crafted.entries[1]);
    bool opened = true;
    EXPECT_TRUE(Extract(crafted.Bytes(), opened).empty()) << c.what;
    EXPECT_FALSE(opened) << c.what;
    EXPECT_EQ(plat::GetLastError(), kInvalidData) << c.what;
    EXPECT_EQ(ReadAll(dest() + "/first.txt"), "first") << c.what;
    EXPECT_EQ(ReadAll(dest() + "/victim.txt"), "precious") << c.what;
    fs::remove(dest() + "/first.txt");
  }
  // Wrong magics: the second entry's file record and its stream record.
  CraftedArchive crafted;
  crafted.entries = {CraftedFile("first.txt", "first"), CraftedFile("victim.txt", "replaced")};
  const std::string bytes = crafted.Bytes();
  const std::size_t index = bytes.size() - 36 - 2 * 48 - 9 - 2 * 48 - 10;
  for (const std::size_t record : {index + 48 + 9 + 48, index + 48 + 9 + 48 + 48 + 10}) {
    std::string damaged = bytes;
    damaged[record + 3] = 0x07;
    bool opened = true;
    Extract(damaged, opened);
    EXPECT_FALSE(opened);
    EXPECT_EQ(plat::GetLastError(), kInvalidData);
    EXPECT_EQ(ReadAll(dest() + "/first.txt"), "first");
    EXPECT_EQ(ReadAll(dest() + "/victim.txt"), "precious");
  }
}

// Stream records whose data cannot be where they say, or not as they say:
// that stream fails in the reader with 13 before a byte of it is read.
TEST_F(QvaHostile, StreamRecordThatDoesNotFitTheDataAreaFailsThatFileOnly) {
  struct Case {
    const char* what;
    std::string password;
    void (*edit)(QvaStreamRecord&);
  };
  const std::vector<Case> cases = {
      {"data past the index", "", [](QvaStreamRecord& r) { r.data_offset = 1u << 20; }},
      {"offset wraps", "", [](QvaStreamRecord& r) { r.data_offset = ~0ull - 4; }},
      {"size past the index", "", [](QvaStreamRecord& r) { r.compressed_size = 1ull << 40; }},
      {"size wraps", "", [](QvaStreamRecord& r) { r.compressed_size = ~0ull; }},
      {"not at a data marker", "", [](QvaStreamRecord& r) { r.data_offset -= 8; }},
      {"unknown flag", "", [](QvaStreamRecord& r) { r.flags |= 0x8; }},
      {"cipher blocks not whole", "pw12", [](QvaStreamRecord& r) { r.stored_size -= 1; }},
      {"stored shorter than deflate output", "pw12",
       [](QvaStreamRecord& r) { r.compressed_size = r.stored_size + 8; }},
  };
  for (const Case& c : cases) {
    CraftedArchive crafted;
    crafted.password = c.password;
    crafted.entries = {CraftedFile("victim.txt", "replaced " + RandomBytes(100, 1)),
                       CraftedFile("good.txt", "good")};
    crafted.entries[0].streams[0].edit = c.edit;
    EXPECT_EQ(Extract(crafted), (Failures{{"victim.txt", kInvalidData}})) << c.what;
    EXPECT_EQ(ReadAll(dest() + "/victim.txt"), "precious") << c.what;
    EXPECT_EQ(ReadAll(dest() + "/good.txt"), "good") << c.what;
  }
}

// Streams' data lies one after another in index order, as the packer writes
// it. An index whose streams share data or go back over it -- a small
// archive whose many entries all name one large deflate stream would fill
// any disk -- is refused where it first does so: listing, verifying and
// restoring all end with 13, and nothing from that stream on is restored.
TEST_F(QvaHostile, StreamsThatShareOrGoBackOverDataAreRefusedWith13) {
  const std::string large(4 << 20, 'z');  // deflates to about 4 KB
  const std::uint64_t first_data = 8;      // after the first entry's file marker
  const std::uint64_t second_data = first_data + 8 + Deflate(large).size() + 8;
  const auto at = [](std::uint64_t offset) {
    return [offset](QvaStreamRecord& r) { r.data_offset = offset; };
  };
  struct Case {
    const char* what;
    std::vector<CraftedEntry> entries;
  };
  std::vector<Case> cases = {
      {"every entry names the first one's data",
       {CraftedFile("first.txt", large), CraftedFile("second.txt", large),
        CraftedFile("third.txt", large)}},
      {"two entries name each other's data",
       {CraftedFile("first.txt", large), CraftedFile("second.txt", large)}},
      {"a named stream names its file's main data",
       {CraftedFile("first.txt", large), CraftedFile("second.txt", "same")}},
  };
  cases[0].entries[1].streams[0].edit = at(first_data);
  cases[0].entries[2].streams[0].edit = at(first_data);
  cases[1].entries[0].streams[0].edit = at(second_data);
  cases[1].entries[1].streams[0].edit = at(first_data);
  cases[2].entries[1].streams.push_back(cases[2].entries[1].streams[0]);
  cases[2].entries[1].streams[1].name = ":s:$DATA";
  cases[2].entries[1].streams[1].edit = at(second_data);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CraftedArchive crafted;
    crafted.entries = c.entries;
    bool opened = true;
    EXPECT_TRUE(Extract(crafted.Bytes(), opened).empty());
    EXPECT_FALSE(opened);
    EXPECT_EQ(plat::GetLastError(), kInvalidData);
    EXPECT_EQ(ReadAll(dest() + "/first.txt"), large);
    EXPECT_FALSE(fs::exists(dest() + "/second.txt"));
    EXPECT_FALSE(fs::exists(dest() + "/third.txt"));
    fs::remove(dest() + "/first.txt");

    std::vector<QvaUnpackFailure> failures;
    EXPECT_FALSE(kiln::qva::unpack::VerifyArchive(archive(), "", failures, kSmallPools));
    EXPECT_EQ(plat::GetLastError(), kInvalidData);

    // A listing shows an entry once its streams were read: only the first.
    kiln::qva::QvaArchiveSource source;
    ASSERT_TRUE(source.Open(archive()));
    kiln::qva::QvaIndexWalker index(source);
    kiln::qva::QvaIndexEntry entry;
    kiln::qva::QvaIndexStream stream;
    std::vector<std::string> listed;
    while (index.NextEntry(entry)) {
      bool whole = true;
      for (int s = 0; s < entry.record.stream_count && whole; ++s) whole = index.NextStream(stream);
      if (whole) listed.push_back(entry.name);
    }
    EXPECT_EQ(plat::GetLastError(), kInvalidData);
    EXPECT_EQ(listed, std::vector<std::string>{"first.txt"});
  }
}

// Data that does not decode whole or fails its check: the file is not put
// in place, the one already there stays, and the failure is reported.
TEST_F(QvaHostile, StreamThatFailsItsCheckNeverReplacesAnExistingFile) {
  const std::string content = "replaced " + std::string(100000, 'z') + RandomBytes(100000, 3);
  const std::string deflated = Deflate(content);
  struct Case {
    const char* what;
    std::function<void(CraftedStream&)> edit;
    std::uint32_t code;
  };
  const std::vector<Case> cases = {
      {"undecodable", [&](CraftedStream& s) { s.stored = std::string(deflated.size(), '\xff'); },
       plat::ERROR_INVALID_PARAMETER},
      {"deflate stream cut short", [&](CraftedStream& s) {
         s.stored = deflated.substr(0, deflated.size() / 2);
         s.edit = [n = deflated.size() / 2](QvaStreamRecord& r) { r.compressed_size = n; };
       }, kInvalidData},
      {"more data than its size", [](CraftedStream& s) {
         s.edit = [](QvaStreamRecord& r) { r.uncompressed_size -= 1; };
       }, kInvalidData},
      {"plain data longer than its size", [](CraftedStream& s) {
         s.compress = false;
         s.edit = [](QvaStreamRecord& r) { r.uncompressed_size -= 1; };
       }, kInvalidData},
      {"less data than its size", [](CraftedStream& s) {
         s.edit = [](QvaStreamRecord& r) { r.uncompressed_size += 10; };
       }, kInvalidData},
      {"wrong CRC", [](CraftedStream& s) { s.edit = [](QvaStreamRecord& r) { r.crc32 ^= 1; }; },
       kInvalidData},
  };
  for (const Case& c : cases) {
    WriteAll(dest() + "/victim.txt", "precious");
    CraftedArchive crafted;
    crafted.entries = {CraftedFile("victim.txt", content), CraftedFile("good.txt", "good")};
    c.edit(crafted.entries[0].streams[0]);
    EXPECT_EQ(Extract(crafted), (Failures{{"victim.txt", c.code}})) << c.what;
    EXPECT_EQ(ReadAll(dest() + "/victim.txt"), "precious") << c.what;
    EXPECT_EQ(ReadAll(dest() + "/good.txt"), "good") << c.what;
  }
}

// The archive is cut while it is read, in the middle of a stream (the
// callback cuts it once the index is read): the read that comes up short
// fails the stream with 38, and the half-restored file goes instead of
// replacing the existing one.
TEST_F(QvaHostile, ArchiveCutWhileReadingLeavesTheExistingFile) {
  CraftedArchive crafted;
  crafted.entries = {CraftedFile("victim.txt", RandomBytes(400000, 5))};
  WriteAll(archive(), crafted.Bytes());
  kiln::qva::unpack::QvaUnpacker unpacker(kSmallPools);
  auto& reader = unpacker.Reader();
  ASSERT_TRUE(unpacker.Prepare() && reader.Start());
  ASSERT_TRUE(reader.OpenArchive(archive(), nullptr, ""));
  const auto cut = [](kiln::qva::unpack::QvaReader*, const std::string&, std::uint64_t,
                      std::uint64_t, const QvaFileRecord&, const QvaStreamRecord&, void* path,
                      bool*, bool*) {
    fs::resize_file(*static_cast<std::string*>(path), 200000);
    return 1;
  };
  std::string path = archive();
  EXPECT_TRUE(reader.Extract(dest(), cut, &path, true));
  reader.Finish();
  reader.Stop();
  EXPECT_EQ(Named(unpacker.Failures()), (Failures{{"victim.txt", plat::ERROR_HANDLE_EOF}}));
  reader.Cleanup();
  EXPECT_EQ(ReadAll(dest() + "/victim.txt"), "precious");
}

TEST_F(QvaHostile, ExtractNeedsAnExistingFolderAndACallback) {
  CraftedArchive crafted;
  crafted.entries = {CraftedFile("victim.txt", "replaced")};
  WriteAll(archive(), crafted.Bytes());
  std::vector<QvaUnpackFailure> failures;
  EXPECT_FALSE(ExtractArchive(archive(), "", dest() + "/missing", true, failures));
  EXPECT_EQ(plat::GetLastError(), plat::ERROR_DIRECTORY);
  kiln::qva::unpack::QvaUnpacker unpacker(kSmallPools);
  ASSERT_TRUE(unpacker.Prepare() && unpacker.Reader().Start());
  ASSERT_TRUE(unpacker.Reader().OpenArchive(archive(), nullptr, ""));
  EXPECT_FALSE(unpacker.Reader().Extract(dest(), nullptr, nullptr, true));
  EXPECT_EQ(plat::GetLastError(), plat::ERROR_INVALID_PARAMETER);
  unpacker.Reader().Stop();
  unpacker.Reader().Cleanup();
  EXPECT_EQ(ReadAll(dest() + "/victim.txt"), "precious");
}

}  // namespace
}  // namespace orvtest
