#pragma once
// The Blowfish key of a QVA password, expanded once and reused: every
// stream of an archive uses the same key, and expanding one costs as much
// as enciphering about 4 KiB.

#include <string>
#include <string_view>

#include "kiln/crypto/blowfish.h"

namespace kiln::qva {

class CipherKey {
 public:
  // The expanded key of `password` (not empty), expanded again only when
  // the password differs from the last one.
  const BlowfishKey& For(std::string_view password) {
    if (!ready_ || password != password_) {
      SetKey(key_, reinterpret_cast<const std::uint8_t*>(password.data()), password.size());
      password_ = password;
      ready_ = true;
    }
    return key_;
  }

 private:
  BlowfishKey key_{};
  std::string password_;
  bool ready_ = false;
};

}  // namespace kiln::qva
