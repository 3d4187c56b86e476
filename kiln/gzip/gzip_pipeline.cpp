#include "kiln/gzip/gzip_pipeline.h"

namespace kiln::gzip {
namespace {

constexpr std::uint64_t kKiB = 1024;

}  // namespace

bool PrepareGZipPipeline(GZipBuilder& builder, GZipDeflater& deflater, GZipWriter& writer) {
  if (!builder.Prepare(4 * kKiB, 1, false) || !deflater.Prepare(64 * kKiB, 1024, false) ||
      !writer.Prepare(64 * kKiB, 512, false))
    return false;
  builder.Connect(&deflater);
  deflater.Connect(&writer);
  return true;
}

}  // namespace kiln::gzip
