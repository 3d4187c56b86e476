#pragma once
// ZipDeflater: the middle stage of the ZIP pipeline. Compresses the data
// items of each entry into one raw deflate stream and passes header items,
// folder items and stored data through unchanged, in pieces of the
// writer's buffer size. Every item it sends carries the entry's compressed
// byte total so far.
//
// Entries no larger than the whole-entry capacity (which is nearly every
// file of a backup) are gathered and compressed in one piece; larger ones
// -- and a small one that grows while it is read -- stream through zlib
// chunk by chunk. Both give the same format at level 6.

#include <cstdint>

#include "kiln/zip/raw_deflate_stream.h"
#include "kiln/zip/whole_entry_compressor.h"
#include "kiln/zip/zip_queue_item.h"

namespace kiln::zip::pack {

class ZipDeflater : public ZipFilter {
 public:
  // Largest entry compressed in one piece.
  static constexpr std::size_t kWholeEntryCapacity = 8u << 20;

  ZipDeflater();
  // A new archive: no entry in progress.
  bool Prepare(std::uint64_t buffer_size, std::uint64_t buffer_count, bool recursive) override;

 protected:
  plat::DWORD Process(Item* item) override;

 private:
  bool BeginEntry(const Item& item);
  plat::DWORD Compress(const Item& item);
  plat::DWORD Stream(const Item& item, const std::uint8_t* data, std::size_t length, bool last);
  plat::DWORD SwitchToStreaming(const Item& item);
  plat::DWORD Emit(const Item& from, const std::uint8_t* data, std::size_t length, bool last);
  void PushPiece(const Item& from, PooledBuffer buffer, std::size_t length, bool first, bool last);

  RawDeflateStream stream_;
  WholeEntryCompressor whole_entry_;
  std::uint64_t entry_index_ = kNoEntry;
  std::uint64_t compressed_total_ = 0;
  bool streaming_ = false;  // the entry in progress goes through zlib
};

}  // namespace kiln::zip::pack
