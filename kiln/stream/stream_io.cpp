#include "kiln/stream/stream_io.h"

#include <algorithm>

namespace kiln {
namespace {

// The most one Read or Write call moves (their counts are 32-bit).
constexpr std::size_t kMaxPiece = 1u << 30;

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
