#include "kiln/qve/wipe_file.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "kiln/stream/file_streams.h"
#include "kiln/stream/stream_io.h"
#include "platform/fs/file_operations.h"
#include "platform/fs/named_streams.h"

namespace kiln {
namespace {

constexpr std::size_t kPieceSize = 1 << 20;

enum class Pattern { Random, Zeros };
constexpr Pattern kPasses[] = {Pattern::Random, Pattern::Random, Pattern::Zeros};

class StreamWiper {
 public:
  StreamWiper()
      : random_(static_cast<std::uint64_t>(
            std::chrono::steady_clock::now().time_since_epoch().count())) {}

  bool Wipe(plat::IStream& stream, std::uint64_t size) {
    // Grown to what the streams need, whole words, at most one piece.
    const std::size_t needed = static_cast<std::size_t>(
        std::min<std::uint64_t>(size + sizeof(std::uint64_t) - 1, kPieceSize) /
        sizeof(std::uint64_t) * sizeof(std::uint64_t));
    if (piece_.size() < needed) piece_.resize(needed);
    for (const Pattern pattern : kPasses) {
      if (!Overwrite(stream, size, pattern)) return false;
    }
    return true;
  }

 private:
  bool Overwrite(plat::IStream& stream, std::uint64_t size, Pattern pattern) {
    if (!SeekStream(stream, 0)) return false;
    for (std::uint64_t done = 0; done < size;) {
      const auto length =
          static_cast<std::size_t>(std::min<std::uint64_t>(size - done, kPieceSize));
      Fill(pattern, length);
      if (!WriteStream(stream, piece_.data(), length)) return false;
      done += length;
    }
    return CommitStream(stream);
  }

  // Fills the first `length` bytes of the piece (it holds whole words).
  void Fill(Pattern pattern, std::size_t length) {
    if (pattern == Pattern::Zeros) {
      std::fill_n(piece_.begin(), length, std::uint8_t{0});
      return;
    }
    for (std::size_t i = 0; i < length; i += sizeof(std::uint64_t)) {
      const std::uint64_t value = random_();
      std::memcpy(piece_.data() + i, &value, sizeof value);
    }
  }

  std::mt19937_64 random_;
  std::vector<std::uint8_t> piece_;
};

}  // namespace

bool WipeFile(const std::string& path) {
  std::vector<plat::fs::StreamInfo> streams;
  if (!plat::fs::ListStreams(path, streams)) return false;
  StreamWiper wiper;
  for (const plat::fs::StreamInfo& info : streams) {
    if (info.size == 0) continue;
    const plat::ComPtr<plat::IStream> stream =
        OpenStreamToWrite(path, info.name, plat::fs::Access::ReadWrite);
    if (!stream || !wiper.Wipe(*stream, info.size)) return false;
  }
  return plat::fs::DeleteFile(path);
}

}  // namespace kiln
