#pragma once
// Inflates one stretch of a file -- a ZIP entry's raw deflate data, or a
// whole gzip member with its header and trailer -- and hands the plain
// bytes to the caller piece by piece, so that a reader of any size needs
// two fixed buffers and nothing more.
//
// The stretch is outside input: it must inflate to the end of the deflate
// stream and use up exactly its stored length; a gzip member's CRC-32 and
// size are checked by zlib. Anything else is damage (ERROR_INVALID_DATA);
// a failed read keeps the system's code.

#include <cstddef>
#include <cstdint>
#include <functional>

#include "platform/fs/file.h"

namespace kiln {

// Takes the next plain bytes; false stops the inflating (InflateStatus::Stopped).
using PlainSink = std::function<bool(const std::uint8_t* data, std::size_t length)>;

enum class InflateStatus {
  Complete,  // the whole stretch inflated; produced and crc describe it
  Stopped,   // the sink asked to stop
  Damaged,   // the data does not inflate, or does not fill the stretch exactly
  ReadFailed,
};

enum class InflateFormat {
  RawDeflate,  // a ZIP entry's data
  GzipMember,  // header, deflate data, CRC-32 and size
};

struct InflateResult {
  InflateStatus status = InflateStatus::Damaged;
  std::uint64_t produced = 0;
  std::uint32_t crc = 0;  // CRC-32 of what was produced
};

// `length` bytes of `file` from `offset`. Sets the thread's last error
// unless the result is Complete or Stopped.
InflateResult InflateRegion(plat::fs::FileHandle file, std::uint64_t offset, std::uint64_t length,
                            InflateFormat format, const PlainSink& sink);
// The same for a stretch stored as it is (a stored ZIP entry).
InflateResult CopyRegion(plat::fs::FileHandle file, std::uint64_t offset, std::uint64_t length,
                         const PlainSink& sink);

}  // namespace kiln
