#include "kiln/zip/zip_deflater.h"

#include <algorithm>
#include <cstring>

namespace kiln::zip::pack {

namespace {

// zlib's memory level for the parts of large entries.
constexpr int kMemoryLevel = 9;

}  // namespace

ZipDeflater::ZipDeflater() : deflate_(kMemoryLevel, kWholeEntryCapacity, kPartSize) {}

ZipDeflater::~ZipDeflater() { Stop(); }

bool ZipDeflater::Prepare(std::uint64_t buffer_size, std::uint64_t buffer_count, bool recursive) {
  Forget();
  return ZipFilter::Prepare(buffer_size, buffer_count, recursive);
}

plat::DWORD ZipDeflater::Process(Item* item) {
  if (!FirstDownstream()) return plat::ERROR_INVALID_PARAMETER;
  if (item->file_index != entry_index_) {
    entry_index_ = item->file_index;
    deflate_.BeginStream(item->entry.size_when_added > kWholeEntryCapacity);
  }
  plat::DWORD code = 0;
  if (item->abandon_entry) {
    // The writer takes the entry back; nothing of it may linger here.
    deflate_.DropStream();
    entry_index_ = kNoEntry;
    code = deflate_.AddCopy(nullptr, 0, PendingOf(*item, true), Sender(), Stopping());
  } else if (item->kind == kDataItem && !item->stored) {
    code = deflate_.AddToStream(item->buffer, item->length, item->last_chunk,
                                PendingOf(*item, item->last_chunk), Sender(), Stopping());
  } else {
    code = deflate_.AddCopy(item->buffer, item->length, PendingOf(*item, item->last_chunk),
                            Sender(), Stopping());
  }
  if (code == 0) code = deflate_.SendFinished(IsQueueEmpty(), Sender(), Stopping());
  if (code != 0) Forget();
  return code;
}

// The record sent with a block: the item without its buffer, which goes
// back to the pool when the item is done.
ZipDeflater::Pending ZipDeflater::PendingOf(const Item& item, bool last) {
  Pending pending{item, last};
  pending.record.buffer = nullptr;
  pending.record.length = 0;
  return pending;
}

plat::DWORD ZipDeflater::Send(const Pending& pending, const Block& block) {
  if (!block.Ok()) return plat::ERROR_INVALID_PARAMETER;
  const Item& record = pending.record;
  if (record.file_index != sending_index_) {
    sending_index_ = record.file_index;
    compressed_total_ = 0;
  }
  if (record.abandon_entry) {
    sending_index_ = kNoEntry;
    PushDownstream(CopyItem(record));
    return 0;
  }
  const std::span<const std::uint8_t> bytes = block.Output();
  return Emit(record, bytes.data(), bytes.size(), pending.last);
}

// Sends `length` bytes in pieces of the writer's buffer size; the last
// piece carries `last`. Nothing to send still sends one empty item when it
// has to carry the flag or the item's news (a folder's end, a header).
plat::DWORD ZipDeflater::Emit(const Item& from, const std::uint8_t* data, std::size_t length,
                              bool last) {
  std::size_t offset = 0;
  do {
    PooledBuffer out = AcquireOutputBuffer();
    if (!out) return 0;  // stopping
    const std::size_t piece = std::min<std::size_t>(out.size(), length - offset);
    if (piece > 0) std::memcpy(out.data(), data + offset, piece);
    const bool first = offset == 0;
    offset += piece;
    PushPiece(from, std::move(out), piece, from.first_chunk && first, last && offset == length);
  } while (offset < length);
  return 0;
}

// Header bytes are not entry data: only data items add to the total.
void ZipDeflater::PushPiece(const Item& from, PooledBuffer buffer, std::size_t length, bool first,
                            bool last) {
  if (from.kind == kDataItem) compressed_total_ += length;
  Item* piece = MakeChunk(from, std::move(buffer), length, first, last);
  piece->entry.compressed_size = compressed_total_;
  PushDownstream(piece);
}

// Drops every block in flight and the entry in progress (a stop, a failure
// or a new archive).
void ZipDeflater::Forget() {
  deflate_.Discard();
  entry_index_ = kNoEntry;
  sending_index_ = kNoEntry;
}

}  // namespace kiln::zip::pack
