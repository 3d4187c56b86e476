#pragma once
// The GZIP chain with the pools it is made for: the builder's 4 KiB x 1
// (not used), the deflater's 64 KiB x 1024 (what the builder reads), the
// writer's 64 KiB x 512 (what the deflater produces) -- up to 64 MiB of
// plain and 32 MiB of compressed data in flight.

#include "kiln/gzip/gzip_builder.h"
#include "kiln/gzip/gzip_deflater.h"
#include "kiln/gzip/gzip_writer.h"

namespace kiln::gzip {

// Prepares the three stages and connects builder -> deflater -> writer;
// false when a pool cannot be had. The owner then starts the builder.
bool PrepareGZipPipeline(GZipBuilder& builder, GZipDeflater& deflater, GZipWriter& writer);

}  // namespace kiln::gzip
