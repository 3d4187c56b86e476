#pragma once
// QvaDeflater: the second stage of the QVA pack pipeline. Compresses each
// stream with raw deflate (level 6, 15-bit window) into buffers of the
// encryptor's pool; folders, rollbacks and other items that need no
// compression pass through, all in the order they came.
//
// The compressing is done on every core (ParallelDeflate): a stream of up to
// kWholeStreamCapacity bytes is compressed in one piece, several streams at
// once; a longer one is cut into parts compressed side by side and joined
// into one deflate stream (zlib, memory level 8).
//
// Threads: the stage's worker calls Process; ParallelDeflate's helpers only
// compress. The worker sends what the helpers finished, oldest first, while
// more items arrive, and everything that is left once its queue runs empty,
// so a chain that looks idle has sent all it was given. The encryptor after
// this stage therefore still sees every stream's bytes in order.

#include <cstdint>
#include <optional>

#include "kiln/qva/pack/qva_pack_item.h"
#include "kiln/qva/qva_stage.h"
#include "kiln/stream/parallel_deflate.h"

namespace kiln::qva::pack {

class QvaDeflater : public QvaStage<QvaStreamQueueItem> {
 public:
  static constexpr std::size_t kWholeStreamCapacity = 8u << 20;
  static constexpr std::size_t kPartSize = 1u << 20;

  QvaDeflater();
  ~QvaDeflater() override;
  // A new archive: no stream in progress, nothing pending.
  bool Prepare(std::uint64_t buffer_size, std::uint64_t buffer_count, bool recursive) override;

 protected:
  plat::DWORD Process(Item* item) override;

 private:
  using Block = kiln::stream::ParallelDeflate::Block;

  // What to send for a block once it is done: the item it came from (no
  // buffer of its own), whether the block passes unchanged, and whether it
  // ends its stream.
  struct Pending {
    Item record;
    bool copy = false;
    bool last = false;
  };
  auto Sender() {
    return [this](const Pending& pending, const Block& block) { return Send(pending, block); };
  }
  auto Stopping() {
    return [this] { return IsStopping(); };
  }

  static Pending PendingOf(const Item& item, bool copy, bool last);
  plat::DWORD Send(const Pending& pending, const Block& block);
  plat::DWORD SendCompressed(const Item& record, const Block& block, bool last);
  void Forget();

  kiln::stream::OrderedDeflate<Pending> deflate_;
  std::optional<std::uint64_t> stream_in_progress_;  // the stream being gathered
  // Sending side: the stream being sent, its total and whether its first
  // item went out.
  std::optional<std::uint64_t> stream_sending_;
  std::uint64_t compressed_total_ = 0;
  bool first_output_ = false;
};

}  // namespace kiln::qva::pack
