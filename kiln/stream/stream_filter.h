#pragma once
// StreamFilter: the base of every pipeline stage.
//
// All bulk data work (file copy, GZIP, ZIP, QVA pack and unpack) runs as a
// chain of stages. Each stage owns a worker thread, an input queue of item
// records and a buffer pool, and knows an ordered list of downstream stages;
// it turns each item it takes into zero or more items for its first
// downstream stage. Data travels in pooled buffers referenced by the items,
// so the stages of a chain read, compress, encrypt and write in parallel.
//
// Defining a pipeline
//
//  1. The item record: a plain struct, named in upper case after the
//     pipeline (FILECOPYQUEUEITEM, ...), default-constructed to all zero. It
//     must have `std::uint8_t* buffer`, `std::uint64_t length`,
//     `bool first_chunk` and `bool last_chunk` (StreamQueueRecord); strings
//     are std::string members, so copying a record gives the copy its own
//     strings. A progress callback is a `StreamProgressCallback<Record>
//     callback` with `void* user_data` (see NotifyProgress).
//  2. The traits class: `class XStreamQueueItem : public
//     StreamFilterQueueItem<XQUEUEITEM>`, overriding DestroyItem only when
//     the record owns more than its members release themselves.
//  3. The stages: `class XReader : public StreamFilter<XStreamQueueItem>`,
//     overriding Process (and PreProcess where needed). All stages of one
//     pipeline share the traits class, so they can be connected.
//
// Writing Process
//
//  - Return 0 on success: the worker then destroys the item, which gives its
//    buffer back to this stage's pool. Return a Win32 code on failure: the
//    item goes to this stage's error list (its buffer is given back first)
//    and the worker goes on with the next item.
//  - A producing stage returns 87 when it has no downstream stage. Per chunk
//    it takes an output buffer with AcquireOutputBuffer() (it waits while
//    the consumer's pool is empty; an empty holder means stopped: return),
//    fills it, and pushes MakeChunk(input, buffer, length, first, last) with
//    PushDownstream(). The PooledBuffer holder gives the buffer back on every
//    early return, so stop and error paths keep the pools whole.
//  - Stopping is not a failure: a stage that sees IsStopping() returns 0.
//
// Owner calling order: construct; Prepare each stage and Connect first to
// last (or Connect, then Prepare the first stage recursively); Start the
// first stage (it starts the chain); Push items into it; Finish; Stop; read
// the error lists; Cleanup; destroy. Cancel moves a running chain straight to
// stopping; Stop and Cleanup follow as usual. Stop the chain before
// destroying any of its stages.

#include <cstdint>
#include <exception>
#include <new>
#include <vector>

#include "kiln/stream/stream_filter_queue_item.h"

namespace kiln::stream {

// Events of the items' progress callbacks.
inline constexpr std::uint32_t kProgressBeginRead = 0;    // a stage begins reading a file
inline constexpr std::uint32_t kProgressBeforeClose = 2;  // the file's output is about to close
inline constexpr std::uint32_t kProgressAfterClose = 3;   // the file's output was closed

template <class Record>
using StreamProgressCallback = void (*)(std::uint32_t event, Record* item, void* user_data);

// Calls the item's progress callback, when it has one.
template <class Record>
  requires requires(Record& record) {
    record.callback;
    record.user_data;
  }
void NotifyProgress(std::uint32_t event, Record* item) {
  if (item->callback) item->callback(event, item, item->user_data);
}

// One entry of a stage's error list; the item stays owned by the stage until
// ClearErrors or destruction.
template <class Item>
struct StreamError {
  Item* item;
  plat::DWORD code;
};

template <class Traits>
class StreamFilter : public Traits {
 public:
  using Item = typename Traits::Item;

  // Stops the chain from here if it still runs, then destroys the items this
  // stage still owns and frees its pool. Downstream stages are left alone:
  // they may already be gone.
  ~StreamFilter() override {
    this->Stop();
    this->ClearErrors();
    this->DrainQueue();
    this->Pool().ReleaseAll();
  }

  void Connect(StreamFilter* next) { this->ConnectStage(next); }
  StreamFilter* FirstDownstream() const {
    return static_cast<StreamFilter*>(this->FirstDownstreamStage());
  }

  // Takes ownership of the item and queues it. A stage that is not running
  // or is stopping destroys it at once (its buffer goes back); false then.
  virtual bool Push(Item* item) { return this->PushItem(item); }
  // Two items in one hand-off: the worker is woken once for both.
  virtual bool Push(Item* item, Item* then) { return this->PushItems({item, then}); }

  // Records a failed item with its code. A buffer still attached to the item
  // goes back to this stage's pool now, so failed items never hold the pool.
  virtual void ReportError(plat::DWORD code, Item* item) {
    if (item) this->Pool().ReturnBuffer(item->buffer);
    this->AppendError(item, code);
  }

  std::vector<StreamError<Item>> Errors() const {
    std::vector<StreamError<Item>> errors;
    for (const auto& [item, code] : this->ErrorEntries()) {
      errors.push_back({static_cast<Item*>(item), code});
    }
    return errors;
  }

 protected:
  virtual plat::DWORD PreProcess(Item*) { return 0; }
  // The stage's work on one item; 0 = success.
  virtual plat::DWORD Process(Item* item) = 0;

  // An empty buffer of the first downstream stage's pool; waits while that
  // pool is empty. Empty holder: stopped, or no downstream stage.
  PooledBuffer AcquireOutputBuffer() {
    StreamFilter* next = FirstDownstream();
    if (!next) return {};
    return this->WaitForBuffer(next->Pool());
  }

  // A new item with the whole record of `from` (own copies of its strings)
  // and no buffer.
  Item* CopyItem(const Item& from) {
    Item* copy = this->CreateItem();
    *copy = from;
    copy->buffer = nullptr;
    copy->length = 0;
    return copy;
  }

  // A copy of `from` carrying `length` bytes in `buffer` with the given
  // chunk flags. A chunk of length 0 carries no buffer: it goes back now.
  Item* MakeChunk(const Item& from, PooledBuffer buffer, std::uint64_t length, bool first,
                  bool last) {
    Item* chunk = CopyItem(from);
    if (length > 0) chunk->buffer = buffer.Release();
    chunk->length = length;
    chunk->first_chunk = first;
    chunk->last_chunk = last;
    return chunk;
  }

  // Pushes to the first downstream stage (see Push); without one the item is
  // destroyed here and false returned.
  bool PushDownstream(Item* item) {
    if (StreamFilter* next = FirstDownstream()) return next->Push(item);
    this->DestroyItem(item);
    return false;
  }
  bool PushDownstream(Item* item, Item* then) {
    if (StreamFilter* next = FirstDownstream()) return next->Push(item, then);
    this->DestroyItem(item);
    this->DestroyItem(then);
    return false;
  }

 private:
  // An exception from the stage's work fails the item instead of ending the
  // program: out of memory as 8, anything else as 87.
  void HandleItem(void* erased) final {
    auto* item = static_cast<Item*>(erased);
    plat::DWORD code;
    try {
      code = PreProcess(item);
      if (code == 0) code = Process(item);
    } catch (const std::bad_alloc&) {
      code = plat::ERROR_NOT_ENOUGH_MEMORY;
    } catch (const std::exception&) {
      code = plat::ERROR_INVALID_PARAMETER;
    }
    if (code == 0) {
      this->DestroyItem(item);
    } else {
      ReportError(code, item);
    }
  }
};

}  // namespace kiln::stream
