#pragma once
// A small pipeline built the way every real one is, for the framework tests:
// ExampleSource produces the bytes of a "file" (name and size given in the
// item) in chunks, ExampleRelay copies chunks into its own downstream's
// buffers (splitting them when those are smaller), ExampleSink collects what
// arrives per file. The sink can hold its worker at a gate, fail chosen
// files, and the traits class counts records so that tests see leaks.

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "kiln/stream/stream_filter.h"
#include "stage_gate.h"

namespace orvtest {

struct EXAMPLEQUEUEITEM {
  std::string name;
  std::uint64_t size = 0;  // bytes the source produces for this file
  std::uint8_t* buffer = nullptr;
  std::uint64_t length = 0;
  bool first_chunk = false;
  bool last_chunk = false;
  kiln::stream::StreamProgressCallback<EXAMPLEQUEUEITEM> callback = nullptr;
  void* user_data = nullptr;
};

// Byte `offset` of the file called `name`.
inline std::uint8_t ExampleByte(const std::string& name, std::uint64_t offset) {
  return static_cast<std::uint8_t>(offset * 7 + name.size() * 31 + (name.empty() ? 0 : name[0]));
}

inline std::string ExampleContent(const std::string& name, std::uint64_t size) {
  std::string content(size, '\0');
  for (std::uint64_t i = 0; i < size; ++i) content[i] = static_cast<char>(ExampleByte(name, i));
  return content;
}

// Records alive across all example stages: created minus destroyed.
inline std::atomic<long> example_items_alive{0};

class ExampleStreamQueueItem : public kiln::stream::StreamFilterQueueItem<EXAMPLEQUEUEITEM> {
 public:
  Item* CreateItem() override {
    ++example_items_alive;
    return StreamFilterQueueItem::CreateItem();
  }
  void DestroyItem(Item*& item) override {
    if (item) --example_items_alive;
    StreamFilterQueueItem::DestroyItem(item);
  }
};

using ExampleFilter = kiln::stream::StreamFilter<ExampleStreamQueueItem>;

// A new file item for the first stage, counted like every other record.
inline EXAMPLEQUEUEITEM* NewExampleItem(ExampleFilter& stage, const std::string& name,
                                        std::uint64_t size) {
  EXAMPLEQUEUEITEM* item = stage.CreateItem();
  item->name = name;
  item->size = size;
  return item;
}

// Reads the file in chunks of the consumer's buffer size; like a real reader
// it ends with the read that returns nothing, so a size that is a multiple of
// the buffer size gets one extra empty chunk carrying the last flag.
class ExampleSource : public ExampleFilter {
 public:
  std::atomic<int> buffers_taken{0};

 protected:
  plat::DWORD Process(Item* item) override {
    if (!FirstDownstream()) return plat::ERROR_INVALID_PARAMETER;
    kiln::stream::NotifyProgress(kiln::stream::kProgressBeginRead, item);
    std::uint64_t offset = 0;
    for (bool first = true;; first = false) {
      kiln::PooledBuffer out = AcquireOutputBuffer();
      if (!out) return 0;
      ++buffers_taken;
      const std::uint64_t length = std::min(out.size(), item->size - offset);
      for (std::uint64_t i = 0; i < length; ++i) out.data()[i] = ExampleByte(item->name, offset + i);
      offset += length;
      PushDownstream(MakeChunk(*item, std::move(out), length, first, length == 0));
      if (length == 0 || IsStopping()) return 0;
    }
  }
};

// Copies every chunk into buffers of its downstream's pool.
class ExampleRelay : public ExampleFilter {
 protected:
  plat::DWORD Process(Item* item) override {
    if (!FirstDownstream()) return plat::ERROR_INVALID_PARAMETER;
    if (item->length == 0) {
      PushDownstream(CopyItem(*item));
      return 0;
    }
    for (std::uint64_t offset = 0; offset < item->length;) {
      kiln::PooledBuffer out = AcquireOutputBuffer();
      if (!out) return 0;
      const std::uint64_t length = std::min(out.size(), item->length - offset);
      std::memcpy(out.data(), item->buffer + offset, length);
      const bool first = item->first_chunk && offset == 0;
      offset += length;
      PushDownstream(MakeChunk(*item, std::move(out), length, first,
                               item->last_chunk && offset == item->length));
    }
    return 0;
  }
};

// Collects the bytes per file and the order of the chunks.
class ExampleSink : public ExampleFilter {
 public:
  struct Chunk {
    std::string name;
    std::uint64_t length;
    bool first;
    bool last;
  };

  // While closed, Process waits at the gate (the test decides when to go on).
  StageGate gate;

  // Items with this name fail with `code`; "throw" names throw instead.
  void FailFile(const std::string& name, plat::DWORD code) {
    std::lock_guard lock(mutex_);
    failures_[name] = code;
  }

  std::map<std::string, std::string> Files() const {
    std::lock_guard lock(mutex_);
    return files_;
  }
  std::vector<Chunk> Chunks() const {
    std::lock_guard lock(mutex_);
    return chunks_;
  }

 protected:
  plat::DWORD Process(Item* item) override {
    gate.Pass();
    std::unique_lock lock(mutex_);
    if (item->name == "throw") throw std::bad_alloc();
    if (auto failure = failures_.find(item->name); failure != failures_.end()) {
      return failure->second;
    }
    chunks_.push_back({item->name, item->length, item->first_chunk, item->last_chunk});
    std::string& file = files_[item->name];
    if (item->length > 0) file.append(reinterpret_cast<const char*>(item->buffer), item->length);
    lock.unlock();
    if (item->last_chunk) {
      kiln::stream::NotifyProgress(kiln::stream::kProgressBeforeClose, item);
      kiln::stream::NotifyProgress(kiln::stream::kProgressAfterClose, item);
    }
    return 0;
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::string, plat::DWORD> failures_;
  std::map<std::string, std::string> files_;
  std::vector<Chunk> chunks_;
};

}  // namespace orvtest
