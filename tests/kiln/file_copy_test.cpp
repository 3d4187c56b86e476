// The file copy pipeline on real files: content, times and chunks for the
// sizes that matter, progress events on their threads around the close,
// named streams after the main stream, rights, and the failures of opening.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "file_copy_fixture.h"
#include "kiln/stream/file_handle_stream.h"
#include "platform/fs/file_operations.h"
#include "platform/fs/named_streams.h"
#include "support/run_program.h"

namespace orvtest {
namespace {

using kiln::stream::kProgressAfterClose;
using kiln::stream::kProgressBeforeClose;
using kiln::stream::kProgressBeginRead;

// "f<tag>", appended: g++ 12 at -O3 warns -Wrestrict on "literal" + string.
std::string SourceName(std::uint64_t tag) {
  std::string name = "f";
  name += std::to_string(tag);
  return name;
}

constexpr std::uint64_t kChunk = kiln::stream::kFileCopyWriterBufferSize;

TEST_F(FileCopyTest, CopiesContentAndTimesInChunksThatEndWithAnEmptyOne) {
  // Below 1 MiB the data goes through the writer's buffers; above, between
  // two files of one file system, the kernel copies it and the writer only
  // gets the closing chunk.
  struct Case {
    std::uint64_t size;
    std::vector<std::uint64_t> chunks;  // lengths the writer is given
  };
  const std::vector<Case> cases = {
      {0, {0}},
      {1, {1, 0}},
      {kChunk - 1, {kChunk - 1, 0}},
      {kChunk, {kChunk, 0}},
      {kChunk + 1, {kChunk, 1, 0}},
      {3 * kChunk + 5, {kChunk, kChunk, kChunk, 5, 0}},
      {(std::uint64_t{2} << 20) + 3, {0}},
  };
  StartChain();
  for (std::uint64_t tag = 0; tag < cases.size(); ++tag) {
    const std::string name = SourceName(tag);
    WriteSource(scratch_ / name, CopyContent(cases[tag].size, static_cast<int>(tag)));
    reader_.Push(Item(tag, scratch_ / name, scratch_ / (name + ".copy")));
  }
  reader_.Finish();

  for (std::uint64_t tag = 0; tag < cases.size(); ++tag) {
    const std::string copy = scratch_ / (SourceName(tag) + ".copy");
    SCOPED_TRACE("size " + std::to_string(cases[tag].size));
    ExpectSourceTimes(copy);  // before reading the copy moves its last-access time
    EXPECT_EQ(ReadAll(copy), CopyContent(cases[tag].size, static_cast<int>(tag)));
    const std::vector<SeenChunk> chunks = writer_.ChunksOf(tag);
    std::vector<std::uint64_t> lengths;
    for (std::size_t i = 0; i < chunks.size(); ++i) {
      lengths.push_back(chunks[i].length);
      EXPECT_EQ(chunks[i].first, i == 0);
      EXPECT_EQ(chunks[i].last, i + 1 == chunks.size());
    }
    EXPECT_EQ(lengths, cases[tag].chunks);
    EXPECT_EQ(events_.EventsOf(tag),
              (std::vector<std::uint32_t>{kProgressBeginRead, kProgressBeforeClose,
                                          kProgressAfterClose}));
  }
  EXPECT_TRUE(ReaderErrors().empty());
  EXPECT_TRUE(WriterErrors().empty());
}

// A sparse file of `size` bytes holding CopyContent(kBlock) at `data_at`;
// false when this file system does not make the hole.
constexpr std::uint64_t kBlock = 4096;
bool MakeSparse(const std::string& path, std::uint64_t size, std::uint64_t data_at) {
  const std::string data = CopyContent(kBlock, 3);
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const bool made = fd >= 0 && ftruncate(fd, static_cast<off_t>(size)) == 0 &&
                    pwrite(fd, data.data(), data.size(), static_cast<off_t>(data_at)) == static_cast<ssize_t>(data.size());
  if (fd >= 0) close(fd);
  struct stat st {};
  return made && stat(path.c_str(), &st) == 0 && static_cast<std::uint64_t>(st.st_blocks) * 512 < size / 2;
}

// A sparse source stays sparse: a large one copied by the kernel and a
// small one through the writer's chunks take about their data's space, and
// read back the same (the holes read as zeros).
TEST_F(FileCopyTest, HolesOfASparseSourceStayHoles) {
  struct Case {
    std::uint64_t size;
    std::uint64_t data_at;
  };
  const Case cases[] = {{std::uint64_t{200} << 20, std::uint64_t{100} << 20}, {900 << 10, 300 << 10}};
  StartChain();
  for (std::uint64_t tag = 0; tag < 2; ++tag) {
    if (!MakeSparse(scratch_ / SourceName(tag), cases[tag].size, cases[tag].data_at))
      GTEST_SKIP() << "no sparse files on this file system";
    reader_.Push(Item(tag, scratch_ / SourceName(tag), scratch_ / (SourceName(tag) + ".copy")));
  }
  reader_.Finish();
  for (std::uint64_t tag = 0; tag < 2; ++tag) {
    SCOPED_TRACE(cases[tag].size);
    const std::string copy = scratch_ / (SourceName(tag) + ".copy");
    struct stat st {};
    ASSERT_EQ(stat(copy.c_str(), &st), 0);
    EXPECT_EQ(static_cast<std::uint64_t>(st.st_size), cases[tag].size);
    EXPECT_LE(static_cast<std::uint64_t>(st.st_blocks) * 512, std::uint64_t{256} << 10);
    std::string data(kBlock + 2, '\xff');
    const int fd = open(copy.c_str(), O_RDONLY);
    ASSERT_EQ(pread(fd, data.data(), data.size(), static_cast<off_t>(cases[tag].data_at - 1)),
              static_cast<ssize_t>(data.size()));
    close(fd);
    EXPECT_EQ(data, std::string(1, '\0') + CopyContent(kBlock, 3) + std::string(1, '\0'));
  }
  EXPECT_TRUE(ReaderErrors().empty());
  EXPECT_TRUE(WriterErrors().empty());
}

// Event 0 comes from the reader's thread, 2 and 3 from the writer's: 2
// while the destination is still open, 3 once it is closed (with its times).
TEST_F(FileCopyTest, ProgressEventsComeFromTheirStagesAroundTheClose) {
  StartChain();
  const std::uint64_t sizes[] = {100, std::uint64_t{3} << 20};
  for (std::uint64_t tag = 0; tag < 2; ++tag) {
    WriteSource(scratch_ / std::to_string(tag), CopyContent(sizes[tag]));
    reader_.Push(Item(tag, scratch_ / std::to_string(tag), scratch_ / (std::to_string(tag) + ".c")));
  }
  reader_.Finish();

  const auto events = events_.Events();
  ASSERT_EQ(events.size(), 6u);
  for (const auto& e : events) {
    SCOPED_TRACE("file " + std::to_string(e.tag) + " event " + std::to_string(e.event));
    if (e.event == kProgressBeginRead) {
      EXPECT_NE(e.thread, writer_.Thread());
      EXPECT_NE(e.thread, std::this_thread::get_id());
    } else {
      EXPECT_EQ(e.thread, writer_.Thread());
    }
    EXPECT_EQ(e.destination_free, e.event == kProgressAfterClose);
  }
  EXPECT_EQ(writer_.FileInProgress(), 1u);
}

class FileCopyNamedStreams : public FileCopyTest {
 protected:
  void SetUp() override {
    WriteSource(scratch_ / "src", CopyContent(5000));
    for (const auto& [name, value] : streams_) {
      if (setxattr((scratch_ / "src").c_str(), ("user." + name).c_str(), value.data(),
                   value.size(), 0) != 0) {
        GTEST_SKIP() << "no user extended attributes in " << scratch_.path();
      }
    }
  }

  std::map<std::string, std::string> StreamsOf(const std::string& path) {
    std::map<std::string, std::string> found;
    for (const auto& [name, value] : streams_) {
      std::string read;
      if (plat::fs::ReadNamedStream(path, ":" + name + ":$DATA", read)) found[name] = read;
    }
    return found;
  }

  const std::map<std::string, std::string> streams_ = {{"alpha", CopyContent(3000, 1)},
                                                       {"beta", CopyContent(70, 2)}};
};

TEST_F(FileCopyNamedStreams, FollowTheClosedMainStreamIntoTheSameFile) {
  StartChain();
  FILECOPYQUEUEITEM* with = Item(1, scratch_ / "src", scratch_ / "with");
  with->copy_streams = true;
  reader_.Push(with);
  reader_.Push(Item(2, scratch_ / "src", scratch_ / "without"));
  reader_.Finish();

  EXPECT_EQ(StreamsOf(scratch_ / "with"), streams_);
  EXPECT_TRUE(StreamsOf(scratch_ / "without").empty());
  ExpectSourceTimes(scratch_ / "with");
  EXPECT_EQ(ReadAll(scratch_ / "with"), CopyContent(5000));

  // The main stream is closed (event 3) before either stream item begins;
  // each stream then runs whole, in the order the source lists them.
  std::vector<std::uint32_t> main_events;
  std::map<std::string, std::vector<std::uint32_t>> stream_events;
  std::string previous;
  for (const auto& e : events_.Events()) {
    if (e.tag != 1) continue;
    if (e.stream_name.empty()) {
      EXPECT_TRUE(stream_events.empty()) << "main stream event " << e.event << " after a stream's";
      main_events.push_back(e.event);
    } else {
      EXPECT_TRUE(e.stream_name == previous || e.event == kProgressBeginRead) << e.stream_name;
      stream_events[e.stream_name].push_back(e.event);
    }
    previous = e.stream_name;
  }
  const std::vector<std::uint32_t> whole = {kProgressBeginRead, kProgressBeforeClose,
                                            kProgressAfterClose};
  EXPECT_EQ(main_events, whole);
  EXPECT_EQ(stream_events, (std::map<std::string, std::vector<std::uint32_t>>{
                               {":alpha:$DATA", whole}, {":beta:$DATA", whole}}));
  EXPECT_TRUE(ReaderErrors().empty());
  EXPECT_TRUE(WriterErrors().empty());
}

// The access ACL as getfacl prints it (its binary form holds padding).
std::string AclText(const std::string& path) {
  const ProgramResult result = RunProgram({"/usr/bin/getfacl", "--omit-header", "--absolute-names", path});
  EXPECT_EQ(result.exit_status, 0) << result.err;
  return result.out;
}

TEST_F(FileCopyTest, CopiesRightsOnlyWhenAsked) {
  const std::string source = scratch_ / "src";
  WriteSource(source, "x");
  std::filesystem::permissions(source, std::filesystem::perms(0640));
  ASSERT_EQ(RunProgram({"/usr/bin/setfacl", "-m", "u:nobody:r", source}).exit_status, 0);

  StartChain();
  const auto owner_only = plat::security::SecurityAttributes::OwnerOnly();
  for (const bool copy_dacl : {true, false}) {
    FILECOPYQUEUEITEM* item = Item(copy_dacl, source, scratch_ / std::to_string(copy_dacl));
    item->copy_dacl = copy_dacl;
    item->security = &owner_only;
    reader_.Push(item);
  }
  reader_.Finish();

  EXPECT_EQ(AclText(scratch_ / "1"), AclText(source));
  EXPECT_NE(AclText(source).find("user:nobody:r--"), std::string::npos);
  EXPECT_EQ(AclText(scratch_ / "0"), "user::rw-\ngroup::---\nother::---\n\n");
  EXPECT_TRUE(ReaderErrors().empty());
}

// Whatever cannot be opened fails its item in the reader's list with the
// system's code; nothing is created and nothing stays open.
TEST_F(FileCopyTest, FailuresOfOpeningAreListedWithTheSystemCode) {
  const std::string present = scratch_ / "present";
  WriteSource(present, "data");
  plat::fs::ScopedHandle locked_open;
  const std::string locked = scratch_ / "locked";
  WriteSource(locked, "data");
  locked_open.Reset(plat::fs::CreateFile(locked, plat::fs::Access::ReadWrite, plat::fs::Share::None,
                                         nullptr, plat::fs::Disposition::OpenExisting));
  ASSERT_TRUE(locked_open.Valid());

  struct Case {
    std::string source, destination;
    bool copy_dacl_from_a_stream;
    plat::DWORD code;
  };
  const std::vector<Case> cases = {
      {scratch_ / "missing", scratch_ / "out0", false, plat::ERROR_FILE_NOT_FOUND},
      {present, scratch_ / "no-folder/out1", false, plat::ERROR_PATH_NOT_FOUND},
      {locked, scratch_ / "out2", false, plat::ERROR_SHARING_VIOLATION},
      {present, "", false, plat::ERROR_INVALID_PARAMETER},
      {"", scratch_ / "out4", false, plat::ERROR_INVALID_PARAMETER},
      {present, scratch_ / "out5", true, plat::ERROR_INVALID_PARAMETER},
  };
  StartChain();
  for (std::uint64_t tag = 0; tag < cases.size(); ++tag) {
    FILECOPYQUEUEITEM* item = Item(tag, cases[tag].source, cases[tag].destination);
    if (cases[tag].copy_dacl_from_a_stream) {
      // Rights travel between files the reader opens, not through streams.
      ASSERT_TRUE(kiln::CreateHandleStream(
          plat::fs::CreateFile(present, plat::fs::Access::Read, plat::fs::Share::ReadWrite, nullptr,
                               plat::fs::Disposition::OpenExisting),
          item->source_stream.Receive()));
      item->copy_dacl = true;
    }
    reader_.Push(item);
  }
  reader_.Finish();

  std::vector<std::pair<std::uint64_t, plat::DWORD>> expected;
  for (std::uint64_t tag = 0; tag < cases.size(); ++tag) expected.emplace_back(tag, cases[tag].code);
  EXPECT_EQ(ReaderErrors(), expected);
  EXPECT_TRUE(WriterErrors().empty());
  EXPECT_TRUE(writer_.Chunks().empty());
  for (const auto& e : reader_.Errors()) {
    EXPECT_FALSE(e.item->source_stream) << e.item->file_tag;
    EXPECT_FALSE(e.item->destination_stream) << e.item->file_tag;
  }
  for (const Case& c : cases) {
    if (!c.destination.empty()) {
      EXPECT_FALSE(plat::fs::PathFileExists(c.destination)) << c.destination;
    }
  }
  locked_open.Reset();
  EXPECT_TRUE(NobodyHolds(present));
  EXPECT_TRUE(NobodyHolds(locked));
}

TEST(FileCopyReader, WithoutAWriterFailsEveryItemWith87) {
  ScratchDir scratch;
  WriteAll(scratch / "src", "data");
  kiln::stream::FileCopyReader reader;
  ASSERT_TRUE(reader.Prepare(4096, 1, false));
  ASSERT_TRUE(reader.Start());
  FILECOPYQUEUEITEM* item = reader.CreateItem();
  item->source_path = scratch / "src";
  item->destination_path = scratch / "dst";
  reader.Push(item);
  reader.Finish();
  ASSERT_EQ(reader.ErrorCount(), 1u);
  EXPECT_EQ(reader.Errors()[0].code, plat::ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(plat::fs::PathFileExists(scratch / "dst"));
  reader.Stop();
}

}  // namespace
}  // namespace orvtest
