#include "kiln/stream/stream_io.h"

#include <algorithm>

namespace kiln {
namespace {

// The most one Read or Write call moves (their counts are 32-bit).
constexpr std::size_t kMaxPiece = 1u << 30;
// A run of zeros this long (a file system block) is passed over as a hole.
constexpr std::size_t kHoleBlock = 4096;

bool IsZeroBlock(const std::uint8_t* bytes, std::size_t size) {
  return std::all_of(bytes, bytes + size, [](std::uint8_t b) { return b == 0; });
}

bool Failed(plat::HRESULT result, plat::DWORD fallback) {
  if (plat::SUCCEEDED(result)) return false;
  if (plat::GetLastError() == plat::ERROR_SUCCESS) plat::SetLastError(fallback);
  return true;
}

bool Seek(plat::IStream& stream, std::int64_t distance, std::uint32_t origin,
          std::uint64_t* position) {
  plat::SetLastError(plat::ERROR_SUCCESS);
  return !Failed(stream.Seek(distance, origin, position), plat::ERROR_INVALID_PARAMETER);
}

}  // namespace

bool WriteStream(plat::IStream& stream, const void* data, std::size_t size) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  plat::SetLastError(plat::ERROR_SUCCESS);
  for (std::size_t done = 0; done < size;) {
    const auto piece = static_cast<std::uint32_t>(std::min(size - done, kMaxPiece));
    std::uint32_t written = 0;
    if (Failed(stream.Write(bytes + done, piece, &written), plat::ERROR_WRITE_FAULT)) return false;
    if (written == 0) {
      plat::SetLastError(plat::ERROR_DISK_FULL);
      return false;
    }
    done += written;
  }
  return true;
}

bool WriteStreamSparse(plat::IStream& stream, const void* data, std::size_t size,
                       bool* ends_in_hole) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  std::size_t done = 0;
  if (ends_in_hole && size > 0) *ends_in_hole = false;
  while (done < size) {
    std::size_t zeros = done;
    while (size - zeros >= kHoleBlock && IsZeroBlock(bytes + zeros, kHoleBlock)) zeros += kHoleBlock;
    if (zeros > done) {
      if (!Seek(stream, static_cast<std::int64_t>(zeros - done), plat::STREAM_SEEK_CUR, nullptr))
        return false;
      done = zeros;
      if (ends_in_hole && done == size) *ends_in_hole = true;
      continue;
    }
    std::size_t data_end = std::min(size, done + kHoleBlock);
    while (size - data_end >= kHoleBlock && !IsZeroBlock(bytes + data_end, kHoleBlock)) data_end += kHoleBlock;
    if (size - data_end < kHoleBlock) data_end = size;
    if (!WriteStream(stream, bytes + done, data_end - done)) return false;
    done = data_end;
  }
  return true;
}

bool EndSparseStream(plat::IStream& stream) {
  std::uint64_t position = 0;
  if (!Seek(stream, 0, plat::STREAM_SEEK_CUR, &position)) return false;
  plat::SetLastError(plat::ERROR_SUCCESS);
  return !Failed(stream.SetSize(position), plat::ERROR_WRITE_FAULT);
}

bool ReadStream(plat::IStream& stream, void* data, std::size_t size, std::size_t& read) {
  auto* bytes = static_cast<std::uint8_t*>(data);
  plat::SetLastError(plat::ERROR_SUCCESS);
  read = 0;
  while (read < size) {
    const auto piece = static_cast<std::uint32_t>(std::min(size - read, kMaxPiece));
    std::uint32_t got = 0;
    if (Failed(stream.Read(bytes + read, piece, &got), plat::ERROR_READ_FAULT)) return false;
    if (got == 0) break;
    read += got;
  }
  return true;
}

bool SeekStream(plat::IStream& stream, std::uint64_t offset) {
  return Seek(stream, static_cast<std::int64_t>(offset), plat::STREAM_SEEK_SET, nullptr);
}

bool SeekStreamEnd(plat::IStream& stream, std::uint64_t* position) {
  return Seek(stream, 0, plat::STREAM_SEEK_END, position);
}

bool TellStream(plat::IStream& stream, std::uint64_t& position) {
  return Seek(stream, 0, plat::STREAM_SEEK_CUR, &position);
}

bool CommitStream(plat::IStream& stream, std::uint32_t flags) {
  plat::SetLastError(plat::ERROR_SUCCESS);
  return !Failed(stream.Commit(flags), plat::ERROR_WRITE_FAULT);
}

}  // namespace kiln
