#include "platform/imaging/result_stream.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>
#include <vector>

#include "platform/base/read_only_stream.h"
#include "platform/base/stream_position.h"

namespace plat::imaging::detail {
namespace {

class ResultStream final : public ReadOnlyStream {
 public:
  ResultStream(std::shared_ptr<const ImageState> state, std::shared_ptr<const Layout> layout)
      : state_(std::move(state)), layout_(std::move(layout)),
        size_(layout_->total_blocks * udf::kBlockSize) {}

  HRESULT Read(void* buffer, std::uint32_t bytes, std::uint32_t* read) override {
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::uint32_t done = 0;
    HRESULT hr = S_OK;
    while (done < bytes && position_ < size_) {
      const Piece& piece = PieceAt(position_ / udf::kBlockSize);
      const std::uint64_t start = piece.first_block * udf::kBlockSize;
      const std::uint64_t offset = position_ - start;
      const auto count = static_cast<std::uint32_t>(
          std::min<std::uint64_t>(bytes - done, piece.blocks * udf::kBlockSize - offset));
      hr = Produce(piece, offset, out + done, count);
      if (FAILED(hr)) break;
      done += count;
      position_ += count;
    }
    if (read) *read = done;
    return hr;
  }

  HRESULT Seek(std::int64_t distance, std::uint32_t origin, std::uint64_t* position) override {
    if (!SeekTarget(distance, origin, position_, size_, &position_)) return E_INVALIDARG;
    if (position) *position = position_;
    return S_OK;
  }

  HRESULT Stat(STATSTG* stat, std::uint32_t) override {
    if (!stat) return E_POINTER;
    *stat = STATSTG{};
    stat->type = STGTY_STREAM;
    stat->cbSize = size_;
    return S_OK;
  }

 private:
  // The piece that holds `block`; reads are mostly sequential, so the last
  // one found is tried first.
  const Piece& PieceAt(std::uint64_t block) {
    const std::vector<Piece>& pieces = layout_->pieces;
    const Piece& last = pieces[current_];
    if (block < last.first_block || block >= last.first_block + last.blocks) {
      const auto after = std::upper_bound(
          pieces.begin(), pieces.end(), block,
          [](std::uint64_t b, const Piece& p) { return b < p.first_block; });
      current_ = static_cast<std::size_t>(after - pieces.begin()) - 1;
    }
    return pieces[current_];
  }

  HRESULT Produce(const Piece& piece, std::uint64_t offset, std::uint8_t* out,
                  std::uint32_t count) {
    switch (piece.kind) {
      case PieceKind::Zero:
        std::memset(out, 0, count);
        return S_OK;
      case PieceKind::Fixed:
        std::memcpy(out, layout_->fixed[piece.index].data() + offset, count);
        return S_OK;
      case PieceKind::Entry:
        if (entry_node_ != piece.index) {
          entry_.fill(0);
          WriteNodeEntry(entry_, *state_, *layout_, piece.index);
          entry_node_ = piece.index;
        }
        std::memcpy(out, entry_.data() + offset, count);
        return S_OK;
      case PieceKind::DirectoryData:
        if (directory_node_ != piece.index) {
          directory_ = DirectoryData(*state_, *layout_, piece.index);
          directory_node_ = piece.index;
        }
        CopyPadded(directory_.data(), directory_.size(), offset, out, count);
        return S_OK;
      case PieceKind::FileData:
        return ProduceFileData(piece.index, offset, out, count);
    }
    return E_UNEXPECTED;
  }

  // Copies bytes [offset, offset+count) of `size` bytes, zeros past the end.
  static void CopyPadded(const std::uint8_t* data, std::uint64_t size, std::uint64_t offset,
                         std::uint8_t* out, std::uint32_t count) {
    const std::uint64_t have = offset < size ? std::min<std::uint64_t>(count, size - offset) : 0;
    if (have) std::memcpy(out, data + offset, have);
    std::memset(out + have, 0, count - have);
  }

  HRESULT ProduceFileData(std::uint32_t node, std::uint64_t offset, std::uint8_t* out,
                          std::uint32_t count) {
    const Node& file = state_->node(node);
    const auto have = static_cast<std::uint32_t>(
        offset < file.size ? std::min<std::uint64_t>(count, file.size - offset) : 0);
    std::memset(out + have, 0, count - have);
    if (have == 0) return S_OK;
    if (!file.source) return state_->stash()->ReadAt(file.stash_offset + offset, out, have);
    // A source that cannot be read now gives zeros from then on, on every
    // later read too (a verification reads parts again): its stream has
    // told its owner, and the rest of the image is still good.
    if (unreadable_.contains(node) || FAILED(ReadSource(file.source.Get(), offset, out, have))) {
      unreadable_.insert(node);
      std::memset(out, 0, have);
    }
    return S_OK;
  }

  // Reads exactly `count` bytes at `offset`; the source is positioned every
  // time, as other readers may share it.
  static HRESULT ReadSource(IStream* source, std::uint64_t offset, std::uint8_t* out,
                            std::uint32_t count) {
    HRESULT hr = source->Seek(static_cast<std::int64_t>(offset), STREAM_SEEK_SET, nullptr);
    for (std::uint32_t done = 0; SUCCEEDED(hr) && done < count;) {
      std::uint32_t got = 0;
      hr = source->Read(out + done, count - done, &got);
      if (SUCCEEDED(hr) && got == 0) hr = IMAGE_E_SOURCE_CHANGED;
      done += got;
    }
    return hr;
  }

  std::shared_ptr<const ImageState> state_;
  std::shared_ptr<const Layout> layout_;
  const std::uint64_t size_;
  std::uint64_t position_ = 0;
  std::size_t current_ = 0;
  udf::Block entry_{};
  std::uint32_t entry_node_ = ~0u;
  std::vector<std::uint8_t> directory_;
  std::uint32_t directory_node_ = ~0u;
  std::unordered_set<std::uint32_t> unreadable_;  // unstaged sources whose read failed
};

}  // namespace

ComPtr<IStream> MakeResultStream(std::shared_ptr<const ImageState> state,
                                 std::shared_ptr<const Layout> layout) {
  return ComPtr<IStream>::Adopt(new ResultStream(std::move(state), std::move(layout)));
}

}  // namespace plat::imaging::detail
