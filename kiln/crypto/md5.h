#pragma once
// MD5 (RFC 1321) digests with incremental update, for the QVE stream
// digests. Backed by nettle: a digest is not something to hand-write.

#include <array>
#include <cstddef>
#include <cstdint>

#include <nettle/md5.h>

namespace kiln {

class MD5Checksum {
 public:
  using Digest = std::array<std::uint8_t, 16>;

  MD5Checksum() { md5_init(&context_); }

  void Update(const void* data, std::size_t size);
  // The digest of everything fed since construction or the last Final;
  // the checksum then starts over.
  Digest Final();

 private:
  md5_ctx context_;
};

}  // namespace kiln
