#include "kiln/qva/unpack/qva_decryptor.h"

#include <algorithm>

namespace kiln::qva::unpack {

plat::DWORD QvaDecryptor::Process(Item* item) {
  if (!FirstDownstream()) return plat::ERROR_INVALID_PARAMETER;
  if (item->entry_end || item->no_decrypt) return ForwardCopy(*item);
  if (stream_in_progress_ != item->stream_number) {
    stream_in_progress_ = item->stream_number;
    deciphered_ = 0;
  }
  return Decrypt(*item);
}

// Everything past what decryption must leave (the deflate output, or the
// plain bytes) is padding, wherever the chunk boundaries fall.
plat::DWORD QvaDecryptor::Decrypt(const Item& item) {
  if (item.password.empty()) return plat::ERROR_WRONG_PASSWORD_QVA;
  if (item.length % kBlowfishBlockSize != 0) return plat::ERROR_INVALID_DATA;
  PooledBuffer out = AcquireOutputBuffer();
  if (!out) return plat::ERROR_REQUEST_ABORTED;
  if (item.length > out.size()) return plat::ERROR_INVALID_PARAMETER;
  if (item.length > 0) {
    DecryptBlocksTo(key_.For(item.password), item.buffer, out.data(), item.length);
  }
  const std::uint64_t limit = DecryptedDataSize(item.stream_record);
  const std::uint64_t keep =
      deciphered_ >= limit ? 0 : std::min(item.length, limit - deciphered_);
  deciphered_ += item.length;
  PushChunk(item, std::move(out), keep, item.first_chunk, item.last_chunk);
  return 0;
}

}  // namespace kiln::qva::unpack
