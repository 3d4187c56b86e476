#include "kiln/crypto/md5.h"

namespace kiln {

void MD5Checksum::Update(const void* data, std::size_t size) {
  md5_update(&context_, size, static_cast<const std::uint8_t*>(data));
}

MD5Checksum::Digest MD5Checksum::Final() {
  Digest digest;
  md5_digest(&context_, digest.size(), digest.data());
  return digest;
}

}  // namespace kiln
