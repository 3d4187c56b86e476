#pragma once
// QvaDecryptor: the second stage of the QVA unpack pipeline. Deciphers the
// stored data of encrypted streams (Blowfish ECB) into buffers of the
// inflater's pool and drops the zero padding that follows the deflate
// output; other items pass through.

#include <cstdint>
#include <optional>

#include "kiln/qva/cipher_key.h"
#include "kiln/qva/qva_stage.h"
#include "kiln/qva/unpack/qva_unpack_item.h"

namespace kiln::qva::unpack {

class QvaDecryptor : public QvaStage<QvaStreamQueueItem> {
 protected:
  plat::DWORD Process(Item* item) override;

 private:
  plat::DWORD Decrypt(const Item& item);

  std::optional<std::uint64_t> stream_in_progress_;
  std::uint64_t deciphered_ = 0;
  CipherKey key_;
};

}  // namespace kiln::qva::unpack
