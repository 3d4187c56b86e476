#include "kiln/gzip/inflate_region.h"

#include <zlib.h>

#include <algorithm>
#include <vector>

#include "kiln/checksum/crc32.h"

namespace kiln {
namespace {

constexpr std::size_t kInputSize = 256 << 10;
constexpr std::size_t kOutputSize = 256 << 10;
constexpr int kRawWindowBits = -MAX_WBITS;
constexpr int kGzipWindowBits = MAX_WBITS + 16;

class Inflater {
 public:
  explicit Inflater(InflateFormat format) {
    ok_ = inflateInit2(&stream_, format == InflateFormat::RawDeflate ? kRawWindowBits
                                                                      : kGzipWindowBits) == Z_OK;
  }
  ~Inflater() {
    if (ok_) inflateEnd(&stream_);
  }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;
  bool ok() const { return ok_; }
  z_stream& stream() { return stream_; }

 private:
  z_stream stream_{};
  bool ok_ = false;
};

InflateResult Damaged(InflateResult result) {
  plat::SetLastError(plat::ERROR_INVALID_DATA);
  result.status = InflateStatus::Damaged;
  return result;
}

}  // namespace

InflateResult InflateRegion(plat::fs::FileHandle file, std::uint64_t offset, std::uint64_t length,
                            InflateFormat format, const PlainSink& sink) {
  InflateResult result;
  Inflater inflater(format);
  if (!inflater.ok()) {
    plat::SetLastError(plat::ERROR_NOT_ENOUGH_MEMORY);
    result.status = InflateStatus::ReadFailed;
    return result;
  }
  std::vector<std::uint8_t> input(kInputSize), output(kOutputSize);
  z_stream& stream = inflater.stream();
  std::uint64_t left = length;
  int status = Z_OK;
  while (status != Z_STREAM_END) {
    if (stream.avail_in == 0) {
      if (left == 0) return Damaged(result);  // the stretch ends inside the stream
      const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, input.size()));
      std::size_t got = 0;
      if (!plat::fs::ReadFileAt(file, input.data(), want, offset, &got)) {
        result.status = InflateStatus::ReadFailed;
        return result;
      }
      if (got != want) return Damaged(result);  // the file is shorter than its records say
      offset += got;
      left -= got;
      stream.next_in = input.data();
      stream.avail_in = static_cast<uInt>(got);
    }
    stream.next_out = output.data();
    stream.avail_out = static_cast<uInt>(output.size());
    status = inflate(&stream, Z_NO_FLUSH);
    if (status != Z_OK && status != Z_STREAM_END) return Damaged(result);
    const std::size_t produced = output.size() - stream.avail_out;
    if (produced == 0) continue;
    result.crc = Crc32Update(output.data(), produced, result.crc);
    result.produced += produced;
    if (!sink(output.data(), produced)) {
      result.status = InflateStatus::Stopped;
      return result;
    }
  }
  // Bytes after the end of the stream belong to nothing: the records lie.
  if (stream.avail_in != 0 || left != 0) return Damaged(result);
  result.status = InflateStatus::Complete;
  return result;
}

InflateResult CopyRegion(plat::fs::FileHandle file, std::uint64_t offset, std::uint64_t length,
                         const PlainSink& sink) {
  InflateResult result;
  std::vector<std::uint8_t> buffer(kOutputSize);
  while (result.produced < length) {
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(length - result.produced, buffer.size()));
    std::size_t got = 0;
    if (!plat::fs::ReadFileAt(file, buffer.data(), want, offset + result.produced, &got)) {
      result.status = InflateStatus::ReadFailed;
      return result;
    }
    if (got != want) return Damaged(result);
    result.crc = Crc32Update(buffer.data(), got, result.crc);
    result.produced += got;
    if (!sink(buffer.data(), got)) {
      result.status = InflateStatus::Stopped;
      return result;
    }
  }
  result.status = InflateStatus::Complete;
  return result;
}

}  // namespace kiln
