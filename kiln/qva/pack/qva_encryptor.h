#pragma once
// QvaEncryptor: the third stage of the QVA pack pipeline. Enciphers the
// deflate output of each stream of a password-protected archive with
// Blowfish in ECB mode. Blocks are whole 8-byte units, so up to 7 bytes of
// a chunk wait for the next one; the stream's last chunk is padded with
// zero bytes. Without a password, items pass through unchanged.

#include <array>
#include <cstdint>
#include <optional>

#include "kiln/qva/cipher_key.h"
#include "kiln/qva/pack/qva_pack_item.h"
#include "kiln/qva/qva_stage.h"

namespace kiln::qva::pack {

class QvaEncryptor : public QvaStage<QvaStreamQueueItem> {
 protected:
  plat::DWORD Process(Item* item) override;

 private:
  plat::DWORD Encrypt(const Item& item);

  std::optional<std::uint64_t> stream_in_progress_;
  std::uint64_t stored_total_ = 0;
  std::array<std::uint8_t, kBlowfishBlockSize> carry_{};
  std::size_t carry_count_ = 0;
  CipherKey key_;
};

}  // namespace kiln::qva::pack
