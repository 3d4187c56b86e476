#pragma once
// The file copy pipeline as the copy tests drive it: a reader connected to a
// writer that records every chunk it is given (and can hold its worker at a
// gate), progress events recorded with the thread they came on, and small
// helpers for source files with known content and times.

#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "kiln/stream/file_copy_reader.h"
#include "kiln/stream/file_copy_writer.h"
#include "platform/fs/file.h"
#include "platform/fs/file_info.h"
#include "pool_probe.h"
#include "stage_gate.h"
#include "support/scratch_dir.h"

namespace orvtest {

using kiln::stream::FILECOPYQUEUEITEM;

// Distinct content for every size and seed.
inline std::string CopyContent(std::uint64_t size, int seed = 0) {
  std::string content(size, '\0');
  for (std::uint64_t i = 0; i < size; ++i) {
    content[i] = static_cast<char>((i * 131 + i / 4099 + static_cast<std::uint64_t>(seed) * 7) & 0xFF);
  }
  return content;
}

// Times far from now, so a copy that kept its own would show.
inline constexpr plat::FILETIME kSourceWritten = plat::FileTimeFromUnix(1262304000, 123456700);
inline constexpr plat::FILETIME kSourceAccessed = plat::FileTimeFromUnix(1293840000, 765432100);

inline void WriteSource(const std::string& path, const std::string& content) {
  WriteAll(path, content);
  ASSERT_TRUE(plat::fs::SetFileTime(path, nullptr, &kSourceAccessed, &kSourceWritten));
}

// The destination carries the source's last-write and last-access times.
inline void ExpectSourceTimes(const std::string& path) {
  plat::fs::FileEntry data;
  ASSERT_TRUE(plat::fs::GetFileEntry(path, data)) << path;
  EXPECT_EQ(data.last_write_time, kSourceWritten) << path;
  EXPECT_EQ(data.last_access_time, kSourceAccessed) << path;
}

// True when another open of this program may write the file, i.e. nobody
// holds it open for writing or reading any more.
inline bool NobodyHolds(const std::string& path) {
  plat::fs::ScopedHandle handle(plat::fs::CreateFile(
      path, plat::fs::Access::ReadWrite, plat::fs::Share::None, nullptr,
      plat::fs::Disposition::OpenExisting));
  return handle.Valid();
}

struct SeenChunk {
  std::uint64_t tag;
  std::string stream_name;
  std::uint64_t length;
  bool first;
  bool last;
};

// Records each chunk before writing it; while the gate is closed, waits
// before recording.
class RecordingWriter : public kiln::stream::FileCopyWriter {
 public:
  StageGate gate;

  std::vector<SeenChunk> Chunks() const {
    std::lock_guard lock(mutex_);
    return chunks_;
  }
  std::vector<SeenChunk> ChunksOf(std::uint64_t tag) const {
    std::vector<SeenChunk> of;
    for (const SeenChunk& chunk : Chunks()) {
      if (chunk.tag == tag) of.push_back(chunk);
    }
    return of;
  }
  std::thread::id Thread() const {
    std::lock_guard lock(mutex_);
    return thread_;
  }

 protected:
  plat::DWORD Process(Item* item) override {
    gate.Pass();
    {
      std::lock_guard lock(mutex_);
      thread_ = std::this_thread::get_id();
      chunks_.push_back(
          {item->file_tag, item->stream_name, item->length, item->first_chunk, item->last_chunk});
    }
    return FileCopyWriter::Process(item);
  }

 private:
  mutable std::mutex mutex_;
  std::thread::id thread_;
  std::vector<SeenChunk> chunks_;
};

// Progress events as they arrive, with what the test wants to know then.
class EventLog {
 public:
  struct Event {
    std::uint32_t event;
    std::uint64_t tag;
    std::string stream_name;
    std::thread::id thread;
    bool destination_free;  // nobody held the destination at that moment
  };

  static void Record(std::uint32_t event, FILECOPYQUEUEITEM* item, void* user) {
    auto* log = static_cast<EventLog*>(user);
    const bool free = item->stream_name.empty() && NobodyHolds(item->destination_path);
    std::lock_guard lock(log->mutex_);
    log->events_.push_back(
        {event, item->file_tag, item->stream_name, std::this_thread::get_id(), free});
  }

  std::vector<Event> Events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  std::vector<std::uint32_t> EventsOf(std::uint64_t tag) const {
    std::vector<std::uint32_t> of;
    for (const Event& e : Events()) {
      if (e.tag == tag) of.push_back(e.event);
    }
    return of;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Event> events_;
};

// A reader connected to a recording writer with the pipeline's own pools
// (or fewer writer buffers), started; every test ends with both stages
// stopped, their error lists cleared and every buffer back.
class FileCopyTest : public ::testing::Test {
 protected:
  void TearDown() override {
    reader_.Stop();
    EXPECT_EQ(CountFreeBuffers(writer_.Pool()), writer_.Pool().BufferCount());
    reader_.ClearErrors();
    writer_.ClearErrors();
    reader_.Cleanup();
  }

  void StartChain(std::uint64_t writer_buffers = kiln::stream::kFileCopyWriterBufferCount) {
    ASSERT_TRUE(reader_.Prepare(kiln::stream::kFileCopyReaderBufferSize,
                                kiln::stream::kFileCopyReaderBufferCount, false));
    ASSERT_TRUE(writer_.Prepare(kiln::stream::kFileCopyWriterBufferSize, writer_buffers, false));
    reader_.Connect(&writer_);
    ASSERT_TRUE(reader_.Start());
  }

  // A file item from `from` to `to`, reporting to the event log.
  FILECOPYQUEUEITEM* Item(std::uint64_t tag, const std::string& from, const std::string& to) {
    FILECOPYQUEUEITEM* item = reader_.CreateItem();
    item->file_tag = tag;
    item->source_path = from;
    item->destination_path = to;
    item->callback = &EventLog::Record;
    item->user_data = &events_;
    return item;
  }

  std::vector<std::pair<std::uint64_t, plat::DWORD>> ReaderErrors() const {
    std::vector<std::pair<std::uint64_t, plat::DWORD>> errors;
    for (const auto& e : reader_.Errors()) errors.emplace_back(e.item->file_tag, e.code);
    return errors;
  }
  std::vector<std::pair<std::uint64_t, plat::DWORD>> WriterErrors() const {
    std::vector<std::pair<std::uint64_t, plat::DWORD>> errors;
    for (const auto& e : writer_.Errors()) errors.emplace_back(e.item->file_tag, e.code);
    return errors;
  }

  ScratchDir scratch_;
  EventLog events_;
  kiln::stream::FileCopyReader reader_;
  RecordingWriter writer_;
};

}  // namespace orvtest
