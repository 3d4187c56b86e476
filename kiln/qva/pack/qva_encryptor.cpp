#include "kiln/qva/pack/qva_encryptor.h"

#include <algorithm>
#include <cstring>

namespace kiln::qva::pack {

plat::DWORD QvaEncryptor::Process(Item* item) {
  if (!FirstDownstream()) return plat::ERROR_INVALID_PARAMETER;
  if (item->rollback) stream_in_progress_.reset();
  if (item->no_encrypt || item->rollback) {
    return ForwardCopy(*item, [](Item& copy) { copy.stored_size = 0; });
  }
  if (stream_in_progress_ != item->stream_number) {
    stream_in_progress_ = item->stream_number;
    stored_total_ = 0;
    carry_count_ = 0;
  }
  return Encrypt(*item);
}

// Fills writer buffers with the carried bytes and then the item's bytes,
// enciphers whole blocks and keeps the rest for the next item; the stream's
// last item is padded to a whole block instead. An item whose bytes all
// wait for the next one still goes on when it carries a chunk flag.
plat::DWORD QvaEncryptor::Encrypt(const Item& item) {
  std::uint64_t consumed = 0;
  bool first = item.first_chunk;
  do {
    PooledBuffer out = AcquireOutputBuffer();
    if (!out) return plat::ERROR_REQUEST_ABORTED;
    const std::size_t capacity = out.size() - out.size() % kBlowfishBlockSize;
    if (capacity == 0) return plat::ERROR_INVALID_PARAMETER;
    std::memcpy(out.data(), carry_.data(), carry_count_);
    std::size_t filled = std::exchange(carry_count_, 0);
    const auto take = static_cast<std::size_t>(std::min<std::uint64_t>(
        item.length - consumed, capacity - filled));
    if (take > 0) std::memcpy(out.data() + filled, item.buffer + consumed, take);
    filled += take;
    consumed += take;
    const bool last = item.last_chunk && consumed == item.length;
    if (last) {
      const std::size_t padding = (kBlowfishBlockSize - filled % kBlowfishBlockSize) %
                                  kBlowfishBlockSize;
      std::memset(out.data() + filled, 0, padding);
      filled += padding;
    } else {
      carry_count_ = filled % kBlowfishBlockSize;
      filled -= carry_count_;
      std::memcpy(carry_.data(), out.data() + filled, carry_count_);
    }
    if (filled > 0) EncryptBlocks(key_.For(item.password), out.data(), filled);
    stored_total_ += filled;
    if (filled > 0 || first || last) {
      PushChunk(item, std::move(out), filled, std::exchange(first, false), last,
                [this](Item& chunk) { chunk.stored_size = stored_total_; });
    }
  } while (consumed < item.length);
  return 0;
}

}  // namespace kiln::qva::pack
