#include "kiln/zip/zip_deflater.h"

#include <algorithm>
#include <cstring>

namespace kiln::zip::pack {

ZipDeflater::ZipDeflater() : whole_entry_(kWholeEntryCapacity) {}

bool ZipDeflater::Prepare(std::uint64_t buffer_size, std::uint64_t buffer_count, bool recursive) {
  entry_index_ = kNoEntry;
  return ZipFilter::Prepare(buffer_size, buffer_count, recursive);
}

plat::DWORD ZipDeflater::Process(Item* item) {
  if (!FirstDownstream()) return plat::ERROR_INVALID_PARAMETER;
  if (item->file_index != entry_index_ && !BeginEntry(*item)) {
    return plat::ERROR_INVALID_PARAMETER;
  }
  if (item->abandon_entry) {
    // The writer takes the entry back; nothing of it may linger here.
    entry_index_ = kNoEntry;
    PushDownstream(CopyItem(*item));
    return 0;
  }
  if (item->kind == kDataItem && !item->stored) return Compress(*item);
  return Emit(*item, item->buffer, item->length, item->last_chunk);
}

// False when the zlib stream cannot be reset.
bool ZipDeflater::BeginEntry(const Item& item) {
  entry_index_ = item.file_index;
  compressed_total_ = 0;
  whole_entry_.Clear();
  streaming_ = item.entry.size_when_added > whole_entry_.Capacity();
  return !streaming_ || stream_.Reset();
}

plat::DWORD ZipDeflater::Compress(const Item& item) {
  if (!streaming_ && !whole_entry_.Append(item.buffer, item.length)) {
    if (const plat::DWORD failure = SwitchToStreaming(item)) return failure;
  }
  if (streaming_) return Stream(item, item.buffer, item.length, item.last_chunk);
  if (!item.last_chunk) return 0;
  const std::span<const std::uint8_t> compressed = whole_entry_.Compress();
  return Emit(item, compressed.data(), compressed.size(), true);
}

// The entry outgrew the staging buffer (it grew while being read): what was
// gathered so far starts the zlib stream, and the entry goes on from there.
plat::DWORD ZipDeflater::SwitchToStreaming(const Item& item) {
  streaming_ = true;
  if (!stream_.Reset()) return plat::ERROR_INVALID_PARAMETER;
  const std::span<const std::uint8_t> staged = whole_entry_.Staged();
  const plat::DWORD result = Stream(item, staged.data(), staged.size(), false);
  whole_entry_.Clear();
  return result;
}

plat::DWORD ZipDeflater::Stream(const Item& item, const std::uint8_t* data, std::size_t length,
                                bool last) {
  stream_.SetInput(data, length);
  for (;;) {
    PooledBuffer out = AcquireOutputBuffer();
    if (!out) return 0;  // stopping
    const RawDeflateStream::Output produced = stream_.Produce(out.data(), out.size(), last);
    if (!produced.ok) return plat::ERROR_INVALID_PARAMETER;
    const bool ends_entry = last && !produced.more;
    // An empty piece is only worth sending when it ends the entry.
    if (produced.bytes > 0 || ends_entry) {
      PushPiece(item, std::move(out), produced.bytes, false, ends_entry);
    }
    if (!produced.more) return 0;
  }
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

}  // namespace kiln::zip::pack
