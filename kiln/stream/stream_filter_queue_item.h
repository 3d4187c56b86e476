#pragma once
// Creation and destruction of one pipeline's item records, the layer between
// the type-free stage machinery and StreamFilter. A pipeline derives its
// traits class from StreamFilterQueueItem<its record> and overrides
// DestroyItem when the record owns something that is not released by its
// own destructor; see stream_filter.h for the whole recipe.

#include <concepts>
#include <cstdint>

#include "kiln/stream/stream_stage.h"

namespace kiln::stream {

// What the machinery needs of every item record: a plain, copyable record
// with the pooled buffer it carries, the number of valid bytes in it, and the
// first/last-chunk flags that open and close per-file state downstream.
template <class Record>
concept StreamQueueRecord = std::default_initializable<Record> && std::copyable<Record> &&
                            requires(Record& record) {
                              { record.buffer } -> std::same_as<std::uint8_t*&>;
                              { record.length } -> std::same_as<std::uint64_t&>;
                              { record.first_chunk } -> std::same_as<bool&>;
                              { record.last_chunk } -> std::same_as<bool&>;
                            };

template <StreamQueueRecord Record>
class StreamFilterQueueItem : public StreamStage {
 public:
  using Item = Record;

  // A new record with every field zero.
  virtual Item* CreateItem() { return new Item{}; }

  // Gives a buffer still attached to the item back to this stage's pool --
  // an item queued at a stage carries a buffer of that stage's pool -- frees
  // the record and nulls the pointer. Overrides release what else the record
  // owns and then call this.
  virtual void DestroyItem(Item*& item) {
    if (!item) return;
    Pool().ReturnBuffer(item->buffer);
    delete item;
    item = nullptr;
  }

 private:
  void DestroyQueuedItem(void* erased) final {
    auto* item = static_cast<Item*>(erased);
    DestroyItem(item);
  }
};

}  // namespace kiln::stream
