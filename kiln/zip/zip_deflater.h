#pragma once
// ZipDeflater: the middle stage of the ZIP pipeline. Compresses the data
// items of each entry into one raw deflate stream and passes header items,
// folder items and stored data through unchanged, in pieces of the
// writer's buffer size, in the order the items came. Every item it sends
// carries the entry's compressed byte total so far.
//
// The compressing is done on every core (ParallelDeflate): entries no larger
// than the whole-entry capacity (nearly every file of a backup) are gathered
// and compressed in one piece, several entries at once; a larger entry -- or
// a small one that grows while it is read -- is cut into parts that are
// compressed side by side and joined into one stream. Both give the same
// format at level 6.
//
// Threads: the stage's worker calls Process; ParallelDeflate's helpers only
// compress. The worker sends what the helpers finished, oldest first, while
// more items arrive, and everything that is left once its queue runs empty,
// so a chain that looks idle has written all it was given.

#include <cstdint>

#include "kiln/stream/parallel_deflate.h"
#include "kiln/zip/zip_queue_item.h"

namespace kiln::zip::pack {

class ZipDeflater : public ZipFilter {
 public:
  // Largest entry compressed in one piece.
  static constexpr std::size_t kWholeEntryCapacity = 8u << 20;
  // The parts a larger entry is cut into.
  static constexpr std::size_t kPartSize = 1u << 20;

  ZipDeflater();
  // Stops the worker before the helpers go.
  ~ZipDeflater() override;
  // A new archive: no entry in progress, nothing pending.
  bool Prepare(std::uint64_t buffer_size, std::uint64_t buffer_count, bool recursive) override;

 protected:
  plat::DWORD Process(Item* item) override;

 private:
  using Block = kiln::stream::ParallelDeflate::Block;

  // What to send for a block once it is done: the item it came from (no
  // buffer of its own) and whether it ends the entry.
  struct Pending {
    Item record;
    bool last = false;
  };
  // The sending side of OrderedDeflate.
  auto Sender() {
    return [this](const Pending& pending, const Block& block) { return Send(pending, block); };
  }
  auto Stopping() {
    return [this] { return IsStopping(); };
  }

  static Pending PendingOf(const Item& item, bool last);
  plat::DWORD Send(const Pending& pending, const Block& block);
  plat::DWORD Emit(const Item& from, const std::uint8_t* data, std::size_t length, bool last);
  void PushPiece(const Item& from, PooledBuffer buffer, std::size_t length, bool first, bool last);
  void Forget();

  kiln::stream::OrderedDeflate<Pending> deflate_;
  std::uint64_t entry_index_ = kNoEntry;  // the entry being gathered
  // Sending side: the entry whose bytes are being sent and its total.
  std::uint64_t sending_index_ = kNoEntry;
  std::uint64_t compressed_total_ = 0;
};

}  // namespace kiln::zip::pack
