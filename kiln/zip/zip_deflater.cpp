#include "kiln/zip/zip_deflater.h"

#include <algorithm>
#include <cstring>

namespace kiln::zip::pack {

namespace {

// zlib's memory level for the parts of large entries.
constexpr int kMemoryLevel = 9;

}  // namespace

// In flight: up to the whole-entry capacity of input (and one block more),
// so two cores have work even when every entry is of the largest size.
ZipDeflater::ZipDeflater() : deflate_(kMemoryLevel, kWholeEntryCapacity) {}

ZipDeflater::~ZipDeflater() { Stop(); }

bool ZipDeflater::Prepare(std::uint64_t buffer_size, std::uint64_t buffer_count, bool recursive) {
  Forget();
  return ZipFilter::Prepare(buffer_size, buffer_count, recursive);
}

plat::DWORD ZipDeflater::Process(Item* item) {
  if (!FirstDownstream()) return plat::ERROR_INVALID_PARAMETER;
  if (item->file_index != entry_index_) BeginEntry(*item);
  plat::DWORD code = 0;
  if (item->abandon_entry) {
    // The writer takes the entry back; nothing of it may linger here.
    deflate_.Recycle(std::move(staged_));
    entry_index_ = kNoEntry;
    code = Submit(deflate_.NewBlock(), Work::kCopy, *item, true);
  } else if (item->kind == kDataItem && !item->stored) {
    code = Stage(*item);
  } else {
    std::unique_ptr<Block> block = deflate_.NewBlock();
    block->Input().Append(item->buffer, item->length);
    code = Submit(std::move(block), Work::kCopy, *item, item->last_chunk);
  }
  if (code == 0) code = deflate_.SendFinished(IsQueueEmpty(), Sender(), Stopping());
  if (code != 0) Forget();
  return code;
}

void ZipDeflater::BeginEntry(const Item& item) {
  entry_index_ = item.file_index;
  deflate_.Recycle(std::move(staged_));
  parts_submitted_ = false;
  block_capacity_ =
      item.entry.size_when_added > kWholeEntryCapacity ? kPartSize : kWholeEntryCapacity;
}

// Gathers the entry's bytes; a block that would overflow goes as a part of
// the entry's stream, and the entry's last item submits what is left.
plat::DWORD ZipDeflater::Stage(const Item& item) {
  if (staged_ && staged_->Input().size() + item.length > block_capacity_) {
    if (const plat::DWORD code = SubmitStaged(item, false)) return code;
  }
  if (!staged_) {
    staged_ = deflate_.NewBlock();
    staged_->Input().Reserve(static_cast<std::size_t>(
        std::min<std::uint64_t>(item.entry.size_when_added, block_capacity_)));
  }
  staged_->Input().Append(item.buffer, item.length);
  return item.last_chunk ? SubmitStaged(item, true) : 0;
}

plat::DWORD ZipDeflater::SubmitStaged(const Item& record, bool last) {
  Work work = Work::kWholeStream;
  if (parts_submitted_) {
    work = last ? Work::kLastPart : Work::kNextPart;
  } else if (!last) {
    work = Work::kFirstPart;
  }
  // Once cut, the entry goes on in parts of the part size.
  parts_submitted_ = !last;
  block_capacity_ = kPartSize;
  return Submit(std::move(staged_), work, record, last);
}

plat::DWORD ZipDeflater::Submit(std::unique_ptr<Block> block, Work work, const Item& record,
                                bool last) {
  Pending pending{record, last};
  pending.record.buffer = nullptr;
  pending.record.length = 0;
  return deflate_.Submit(std::move(block), work, std::move(pending), Sender(), Stopping());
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
  deflate_.Recycle(std::move(staged_));
  entry_index_ = kNoEntry;
  sending_index_ = kNoEntry;
  parts_submitted_ = false;
}

}  // namespace kiln::zip::pack
