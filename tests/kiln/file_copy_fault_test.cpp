// How the file copy pipeline fails: disk full, write and read errors part
// way and rights that cannot be copied each fail their file with the
// system's code in an error list and leave no destination behind that could
// pass for a copy; a cancel in the middle of a long file gives every buffer
// back and lets go of both files.

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "file_copy_fixture.h"
#include "platform/fs/file_operations.h"
#include "support/run_program.h"
#include "support/scratch_mount.h"
#include "support/stub_stream.h"

namespace orvtest {
namespace {

using kiln::stream::kNoTimeLimit;

// A stream that serves `content` (reads) or takes up to `capacity` bytes
// (writes), then fails: with `error` as the thread's last error, or, when
// `error` is 0 and a write does not fit, by taking what fits with success.
class FaultyStream final : public StubStream {
 public:
  FaultyStream(std::string content, std::uint64_t capacity, plat::DWORD error)
      : content_(std::move(content)), capacity_(capacity), error_(error) {}

  std::uint64_t Taken() const { return taken_; }
  int Writes() const { return writes_; }

  plat::HRESULT Read(void* buffer, std::uint32_t bytes, std::uint32_t* read) override {
    const std::uint64_t left = content_.size() - served_;
    if (left == 0 && error_ != 0) return Fail(read);
    const std::uint32_t now = static_cast<std::uint32_t>(std::min<std::uint64_t>(bytes, left));
    std::memcpy(buffer, content_.data() + served_, now);
    served_ += now;
    *read = now;
    return plat::S_OK;
  }
  plat::HRESULT Write(const void*, std::uint32_t bytes, std::uint32_t* written) override {
    ++writes_;
    const std::uint64_t room = capacity_ - taken_;
    if (bytes > room && error_ != 0) return Fail(written);
    const std::uint32_t now = static_cast<std::uint32_t>(std::min<std::uint64_t>(bytes, room));
    taken_ += now;
    *written = now;
    return plat::S_OK;
  }
  plat::HRESULT Commit(std::uint32_t) override { return plat::S_OK; }
  plat::HRESULT LockRegion(std::uint64_t, std::uint64_t, std::uint32_t) override { return plat::S_OK; }
  plat::HRESULT UnlockRegion(std::uint64_t, std::uint64_t, std::uint32_t) override {
    return plat::S_OK;
  }

 private:
  plat::HRESULT Fail(std::uint32_t* moved) {
    *moved = 0;
    plat::SetLastError(error_);
    return plat::E_FAIL;
  }

  std::string content_;
  std::uint64_t served_ = 0;
  std::uint64_t capacity_;
  std::uint64_t taken_ = 0;
  int writes_ = 0;
  plat::DWORD error_;
};

// A full disk: a copy made through the chunks (source elsewhere) fails in
// the writer, one made inside the kernel (source on the same disk) in the
// reader; either way with 112 and no destination left, and the space it
// had taken is free again for the next file.
TEST_F(FileCopyTest, DiskFullFailsTheFileAndRemovesWhatWasWritten) {
  ScratchMount disk(scratch_ / "disk", "tmpfs", "size=4M");
  ORVTEST_REQUIRE_MOUNT(disk);
  WriteSource(scratch_ / "outside", CopyContent(std::uint64_t{5} << 20));
  WriteSource(disk / "inside", CopyContent(std::uint64_t{2} << 20));
  WriteSource(scratch_ / "small", CopyContent(std::uint64_t{600} << 10));

  StartChain();
  reader_.Push(Item(1, scratch_ / "outside", disk / "through-chunks"));
  reader_.Push(Item(2, scratch_ / "small", disk / "after-chunks"));
  reader_.Finish();
  reader_.Push(Item(3, disk / "inside", disk / "in-kernel"));
  reader_.Push(Item(4, scratch_ / "small", disk / "after-kernel"));
  reader_.Finish();

  using Errors = std::vector<std::pair<std::uint64_t, plat::DWORD>>;
  EXPECT_EQ(WriterErrors(), (Errors{{1, plat::ERROR_DISK_FULL}}));
  EXPECT_EQ(ReaderErrors(), (Errors{{3, plat::ERROR_DISK_FULL}}));
  EXPECT_FALSE(plat::fs::PathFileExists(disk / "through-chunks"));
  EXPECT_FALSE(plat::fs::PathFileExists(disk / "in-kernel"));
  for (const char* name : {"after-chunks", "after-kernel"}) {
    ExpectSourceTimes(disk / name);
    EXPECT_EQ(ReadAll(disk / name), CopyContent(std::uint64_t{600} << 10)) << name;
  }
  // The failed files end without the close events; the others have them.
  EXPECT_EQ(events_.EventsOf(1), std::vector<std::uint32_t>{kiln::stream::kProgressBeginRead});
  EXPECT_EQ(events_.EventsOf(3), std::vector<std::uint32_t>{kiln::stream::kProgressBeginRead});
  EXPECT_EQ(events_.EventsOf(2).size(), 3u);
  EXPECT_EQ(events_.EventsOf(4).size(), 3u);
  // Listed items hold no file open.
  for (const auto& e : writer_.Errors()) EXPECT_FALSE(e.item->destination_stream);
}

// Writes that fail or fall short, into a stream the owner gave: the file
// fails with the code (a short write without one is 112), the rest of its
// chunks are dropped, the stream is let go, and the next file goes on.
TEST_F(FileCopyTest, FailedOrShortWritesFailTheFile) {
  struct Case {
    plat::DWORD error;
    plat::DWORD listed;
  };
  const std::vector<Case> cases = {{plat::ERROR_IO_DEVICE, plat::ERROR_IO_DEVICE},
                                   {0, plat::ERROR_DISK_FULL}};
  WriteSource(scratch_ / "src", CopyContent(300000));
  WriteSource(scratch_ / "next", CopyContent(1000));
  StartChain();
  std::vector<std::unique_ptr<FaultyStream>> targets;
  for (std::uint64_t tag = 0; tag < cases.size(); ++tag) {
    targets.push_back(std::make_unique<FaultyStream>("", 65536, cases[tag].error));
    FILECOPYQUEUEITEM* item = Item(tag, scratch_ / "src", "");
    item->destination_stream = plat::ComPtr<plat::IStream>::Share(targets.back().get());
    reader_.Push(item);
  }
  reader_.Push(Item(9, scratch_ / "next", scratch_ / "next.copy"));
  reader_.Finish();

  EXPECT_EQ(WriterErrors(), (std::vector<std::pair<std::uint64_t, plat::DWORD>>{
                                {0, cases[0].listed}, {1, cases[1].listed}}));
  EXPECT_TRUE(ReaderErrors().empty());
  for (std::size_t i = 0; i < targets.size(); ++i) {
    EXPECT_EQ(targets[i]->Taken(), 65536u) << i;
    EXPECT_EQ(targets[i]->Writes(), 2) << i;
    EXPECT_EQ(targets[i]->References(), 1u) << i;
    EXPECT_EQ(events_.EventsOf(i).size(), 1u) << i;
  }
  EXPECT_EQ(ReadAll(scratch_ / "next.copy"), CopyContent(1000));
}

// A source that fails part way: the file fails in the reader with the
// code, its destination is removed, the writer never gets a last chunk.
TEST_F(FileCopyTest, ReadErrorPartWayFailsTheFileAndRemovesItsDestination) {
  FaultyStream source(CopyContent(200000), 0, plat::ERROR_IO_DEVICE);
  StartChain();
  FILECOPYQUEUEITEM* item = Item(7, "", scratch_ / "dst");
  item->source_stream = plat::ComPtr<plat::IStream>::Share(&source);
  reader_.Push(item);
  reader_.Finish();

  EXPECT_EQ(ReaderErrors(), (std::vector<std::pair<std::uint64_t, plat::DWORD>>{
                                {7, plat::ERROR_IO_DEVICE}}));
  EXPECT_TRUE(WriterErrors().empty());
  EXPECT_FALSE(plat::fs::PathFileExists(scratch_ / "dst"));
  const auto chunks = writer_.ChunksOf(7);
  ASSERT_EQ(chunks.size(), 4u);  // 3 x 64 KiB + 3392 bytes, then the failing read
  for (const SeenChunk& c : chunks) EXPECT_FALSE(c.last);
  EXPECT_EQ(events_.EventsOf(7), std::vector<std::uint32_t>{kiln::stream::kProgressBeginRead});
  EXPECT_EQ(source.References(), 1u);
}

// Rights with an access ACL cannot go onto a file system without ACLs: the
// file fails with the system's code instead of passing for a copy.
TEST_F(FileCopyTest, RightsThatCannotBeCopiedFailTheFile) {
  ScratchMount plain(scratch_ / "plain", "ramfs");
  ORVTEST_REQUIRE_MOUNT(plain);
  const std::string source = scratch_ / "src";
  WriteSource(source, CopyContent(1000));
  ASSERT_EQ(RunProgram({"/usr/bin/setfacl", "-m", "u:nobody:r", source}).exit_status, 0);

  StartChain();
  FILECOPYQUEUEITEM* item = Item(5, source, plain / "dst");
  item->copy_dacl = true;
  reader_.Push(item);
  reader_.Finish();

  EXPECT_EQ(ReaderErrors(), (std::vector<std::pair<std::uint64_t, plat::DWORD>>{
                                {5, plat::ERROR_NOT_SUPPORTED}}));
  EXPECT_FALSE(plat::fs::PathFileExists(plain / "dst"));
  EXPECT_TRUE(writer_.Chunks().empty());
  EXPECT_TRUE(NobodyHolds(source));
}

// Cancel while the writer is held and the reader has run out of buffers in
// the middle of a long file: every buffer comes back, nothing is listed as
// failed, the queued file is never started, both files are let go, and
// Cleanup returns.
TEST_F(FileCopyTest, CancelInTheMiddleOfALongFileGivesEveryBufferBack) {
  constexpr std::uint64_t kSize = 15 * kiln::stream::kFileCopyWriterBufferSize;  // 15 chunks
  WriteSource(scratch_ / "long", CopyContent(kSize));
  WriteSource(scratch_ / "queued", "q");
  writer_.gate.Close();
  StartChain(4);
  reader_.Push(Item(1, scratch_ / "long", scratch_ / "long.copy"));
  reader_.Push(Item(2, scratch_ / "queued", scratch_ / "queued.copy"));
  writer_.gate.WaitUntilEntered(1);

  reader_.Cancel();
  EXPECT_TRUE(reader_.WaitThread(kNoTimeLimit));
  writer_.gate.Open();
  reader_.Stop();

  EXPECT_FALSE(writer_.IsRunning());
  EXPECT_EQ(CountFreeBuffers(writer_.Pool()), 4u);
  EXPECT_TRUE(ReaderErrors().empty());
  EXPECT_TRUE(WriterErrors().empty());
  EXPECT_FALSE(plat::fs::PathFileExists(scratch_ / "queued.copy"));
  EXPECT_EQ(events_.EventsOf(1), std::vector<std::uint32_t>{kiln::stream::kProgressBeginRead});
  // The partial copy stays, without the source's size or times.
  plat::fs::FileEntry partial;
  ASSERT_TRUE(plat::fs::GetFileEntry(scratch_ / "long.copy", partial));
  EXPECT_LT(partial.size, kSize);
  EXPECT_NE(partial.last_write_time, kSourceWritten);
  EXPECT_TRUE(NobodyHolds(scratch_ / "long"));
  EXPECT_TRUE(NobodyHolds(scratch_ / "long.copy"));

  reader_.Cleanup();
  EXPECT_FALSE(writer_.Pool().HasRegion());
}

// A copy inside the kernel looks at the stop flag before every slice and
// ends like the chunk loop: no failure, the partial copy without the
// source's times, both files let go.
TEST_F(FileCopyTest, CancelDuringACopyInsideTheKernelEndsItQuietly) {
  WriteSource(scratch_ / "big", CopyContent(std::uint64_t{20} << 20));
  StartChain();
  FILECOPYQUEUEITEM* item = Item(1, scratch_ / "big", scratch_ / "big.copy");
  // Event 0 comes on the reader's thread just before the copy starts.
  item->user_data = &reader_;
  item->callback = [](std::uint32_t, FILECOPYQUEUEITEM*, void* reader) {
    static_cast<kiln::stream::FileCopyReader*>(reader)->Cancel();
  };
  reader_.Push(item);
  EXPECT_TRUE(reader_.WaitThread(kNoTimeLimit));
  reader_.Stop();

  EXPECT_TRUE(ReaderErrors().empty());
  EXPECT_TRUE(writer_.Chunks().empty());
  plat::fs::FileEntry partial;
  ASSERT_TRUE(plat::fs::GetFileEntry(scratch_ / "big.copy", partial));
  EXPECT_LT(partial.size, std::uint64_t{20} << 20);
  EXPECT_NE(partial.last_write_time, kSourceWritten);
  EXPECT_TRUE(NobodyHolds(scratch_ / "big"));
  EXPECT_TRUE(NobodyHolds(scratch_ / "big.copy"));
}

}  // namespace
}  // namespace orvtest

namespace orvtest {
namespace {

// Changes the source the moment the reader begins reading it.
struct SourceChange {
  const char* what;
  std::size_t size;  // of the source: chunk loop below 1 MiB, kernel copy above
  void (*change)(const std::string& path);
};

void Append(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::app | std::ios::binary) << text;
}

std::size_t EntriesBelow(const std::string& folder) {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++count;
  return count;
}

void ChangeSourceOnRead(std::uint32_t event, FILECOPYQUEUEITEM* item, void* user) {
  if (event == kiln::stream::kProgressBeginRead)
    static_cast<const SourceChange*>(user)->change(item->source_path);
}

// A source written while it is read is never taken for a good copy: the
// file fails with 1006 and the copy under the final name stays the old one.
TEST_F(FileCopyTest, ASourceThatChangesWhileReadFailsTheFileAndKeepsTheOldCopy) {
  const SourceChange cases[] = {
      {"truncated", 200000, [](const std::string& p) { ::truncate(p.c_str(), 10); }},
      {"grown", 200000, [](const std::string& p) { Append(p, "more"); }},
      {"rewritten in place", 200000,
       [](const std::string& p) { WriteAll(p, CopyContent(200000, 1)); }},
      {"grown, large", 3 << 20, [](const std::string& p) { Append(p, "more"); }},
  };
  StartChain();
  std::uint64_t tag = 0;
  for (const SourceChange& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string source = scratch_ / "source";
    const std::string final_copy = scratch_ / "copy";
    WriteSource(source, CopyContent(c.size));
    WriteAll(final_copy, "the last good copy");
    FILECOPYQUEUEITEM* item = Item(++tag, source, "");
    item->final_path = final_copy;
    item->callback = &ChangeSourceOnRead;
    item->user_data = const_cast<SourceChange*>(&c);
    reader_.Push(item);
    reader_.WaitIdle(true, kiln::stream::kNoTimeLimit);
    EXPECT_EQ(ReaderErrors(), (std::vector<std::pair<std::uint64_t, plat::DWORD>>{
                                  {tag, plat::ERROR_FILE_INVALID}}));
    EXPECT_EQ(ReadAll(final_copy), "the last good copy");
    EXPECT_EQ(EntriesBelow(scratch_.path()), 2u);  // the source and the old copy only
    reader_.ClearErrors();
  }
}

}  // namespace
}  // namespace orvtest

namespace orvtest {
namespace {

void ReplaceSourceOnRead(std::uint32_t event, FILECOPYQUEUEITEM* item, void*) {
  if (event != kiln::stream::kProgressBeginRead) return;
  const std::string newer = item->source_path + ".new";
  WriteAll(newer, "a newer version");
  ASSERT_EQ(::rename(newer.c_str(), item->source_path.c_str()), 0);
}

// A file renamed over the source while it is read leaves the file the
// reader opened whole. That file loses its name, which moves its change
// time within the clock's step: the copy either fails with 1006 and the
// last good copy stays, or is the opened file whole with its times --
// never the newer version under the older one's times, never a mix.
TEST_F(FileCopyTest, ASourceReplacedByRenameWhileReadGivesTheOpenedFileWholeOrFails) {
  StartChain();
  const std::string source = scratch_ / "source";
  const std::string final_copy = scratch_ / "copy";
  std::uint64_t tag = 0;
  for (const std::size_t size : {std::size_t{200000}, std::size_t{3} << 20}) {
    SCOPED_TRACE(size);
    WriteSource(source, CopyContent(size));
    WriteAll(final_copy, "the last good copy");
    FILECOPYQUEUEITEM* item = Item(++tag, source, "");
    item->final_path = final_copy;
    item->callback = &ReplaceSourceOnRead;
    reader_.Push(item);
    reader_.WaitIdle(true, kiln::stream::kNoTimeLimit);
    EXPECT_TRUE(WriterErrors().empty());
    const std::string copy = ReadAll(final_copy);
    if (ReaderErrors().empty()) {
      ExpectSourceTimes(final_copy);
      EXPECT_TRUE(copy == CopyContent(size)) << "the copy is not the file that was opened";
    } else {
      EXPECT_EQ(ReaderErrors(), (std::vector<std::pair<std::uint64_t, plat::DWORD>>{
                                    {tag, plat::ERROR_FILE_INVALID}}));
      EXPECT_EQ(copy, "the last good copy");
    }
    reader_.ClearErrors();
  }
}

}  // namespace
}  // namespace orvtest
