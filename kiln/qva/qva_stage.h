#pragma once
// QvaStage: what the stages of the QVA pack and unpack pipelines add to
// StreamFilter.
//
// Every item a QVA stage pushes downstream holds a buffer of the next
// stage's pool, even an item that carries no bytes (a folder, the end of a
// stream, the end of an entry). An item waiting in a queue therefore always
// holds one pool buffer, so the pools bound the number of items in flight --
// and the memory of a run -- however many entries an archive has.
//
// All stages after the first share one buffer size (the pipelines prepare
// them alike), so a chunk copied from one stage's buffer always fits the
// next one's.

#include <cstring>
#include <utility>

#include "kiln/stream/stream_filter.h"

namespace kiln::qva {

// The pool every stage after the first gets: 32 buffers of 1 MiB, so up to
// 32 MiB wait between two stages. Tests choose smaller ones.
struct QvaPoolSize {
  std::uint64_t buffer_size = 1024 * 1024;
  std::uint64_t buffer_count = 32;
};

template <class Traits>
class QvaStage : public stream::StreamFilter<Traits> {
 public:
  using Item = typename Traits::Item;

 protected:
  // Pushes a copy of `from` carrying `buffer` (kept even when `length` is 0)
  // with the given chunk flags; `edit` adjusts the copy first. False when
  // the next stage no longer takes items.
  template <class Edit>
  bool PushChunk(const Item& from, PooledBuffer buffer, std::uint64_t length, bool first,
                 bool last, Edit edit) {
    Item* chunk = this->CopyItem(from);
    edit(*chunk);
    chunk->buffer = buffer.Release();
    chunk->length = length;
    chunk->first_chunk = first;
    chunk->last_chunk = last;
    return this->PushDownstream(chunk);
  }
  bool PushChunk(const Item& from, PooledBuffer buffer, std::uint64_t length, bool first,
                 bool last) {
    return PushChunk(from, std::move(buffer), length, first, last, [](Item&) {});
  }

  // Sends `item` on with its flags and its bytes (if any) copied into a
  // buffer of the next stage; `edit` adjusts the copy first. 87 without a
  // next stage or when the bytes do not fit, 1235 when stopped.
  template <class Edit>
  plat::DWORD ForwardCopy(const Item& item, Edit edit) {
    if (!this->FirstDownstream()) return plat::ERROR_INVALID_PARAMETER;
    PooledBuffer out = this->AcquireOutputBuffer();
    if (!out) return plat::ERROR_REQUEST_ABORTED;
    if (item.length > out.size()) return plat::ERROR_INVALID_PARAMETER;
    if (item.length > 0) std::memcpy(out.data(), item.buffer, item.length);
    PushChunk(item, std::move(out), item.length, item.first_chunk, item.last_chunk, edit);
    return 0;
  }
  plat::DWORD ForwardCopy(const Item& item) {
    return ForwardCopy(item, [](Item&) {});
  }
};

}  // namespace kiln::qva
