#pragma once
// GZipDeflater: the middle stage of the GZIP pipeline. It compresses the
// chunks of each file as one raw deflate stream (zlib, level 6, window 15,
// memory level 8, no wrapper) into buffers of the writer's pool, finishing
// the stream with the file's last chunk; the chunk that carries the end of
// the stream carries the last flag on to the writer. A deflate error fails
// the chunk with 87 and the rest of that file is dropped.

#include <zlib.h>

#include <cstdint>
#include <optional>

#include "kiln/gzip/gzip_queue_item.h"

namespace kiln::gzip {

class GZipDeflater : public GZipFilter {
 public:
  // Throws std::bad_alloc when zlib cannot set up its stream.
  GZipDeflater();
  // Stops the worker before the deflate stream goes.
  ~GZipDeflater() override;

 protected:
  plat::DWORD Process(Item* item) override;

 private:
  z_stream stream_{};
  std::optional<std::uint64_t> file_tag_;  // the file in progress
  bool file_failed_ = false;
  std::uint64_t compressed_total_ = 0;
};

}  // namespace kiln::gzip
