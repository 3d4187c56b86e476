#include "kiln/stream/parallel_deflate.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <system_error>
#include <vector>

#include "platform/base/memory.h"

namespace kiln::stream {
namespace {

constexpr int kLevel = 6;
// The quick look at a part that decides whether to store it: windows of
// 16 KiB at four places, compressed at level 1.
constexpr int kProbeLevel = 1;
constexpr std::size_t kProbeWindow = 16 << 10;
constexpr std::size_t kProbeWindows = 4;
constexpr int kRawWindowBits = -15;  // negative: no wrapper
constexpr std::size_t kWindowSize = 32 << 10;
// A sync flush ends a part with an empty stored block; room for it and for
// the block it closes beyond zlib's bound of a finished stream.
constexpr std::size_t kFlushSlack = 64;
// Below this size libdeflate stores a stream as it is, while zlib's fixed
// code is shorter (an empty stream: 2 bytes against 5); speed does not
// matter there, size does.
constexpr std::size_t kShortStream = 64;

// The longest stored block deflate has.
constexpr std::size_t kMaxStoredBlock = 0xFFFF;

// `input` as stored blocks, the last one final when `last`. Starts and ends
// on a byte boundary, as every part does.
void AppendStored(const ByteBuffer& input, bool last, ByteBuffer& output) {
  std::size_t offset = 0;
  do {
    const std::size_t length = std::min(kMaxStoredBlock, input.size() - offset);
    const bool final_block = last && offset + length == input.size();
    const auto size = static_cast<std::uint16_t>(length);
    const std::uint8_t header[5] = {
        static_cast<std::uint8_t>(final_block ? 1 : 0), static_cast<std::uint8_t>(size),
        static_cast<std::uint8_t>(size >> 8), static_cast<std::uint8_t>(~size),
        static_cast<std::uint8_t>(~size >> 8)};
    if (length > 0 || final_block) output.Append(header, sizeof header);
    output.Append(input.data() + offset, length);
    offset += length;
  } while (offset < input.size());
}

// What one helper compresses with, made once per helper.
class Compressors {
 public:
  explicit Compressors(int memory_level)
      : whole_(libdeflate_alloc_compressor(kLevel)),
        probe_(libdeflate_alloc_compressor(kProbeLevel)),
        stream_ok_(deflateInit2(&stream_, kLevel, Z_DEFLATED, kRawWindowBits, memory_level,
                                Z_DEFAULT_STRATEGY) == Z_OK) {}
  ~Compressors() {
    if (whole_) libdeflate_free_compressor(whole_);
    if (probe_) libdeflate_free_compressor(probe_);
    if (stream_ok_) deflateEnd(&stream_);
  }
  Compressors(const Compressors&) = delete;
  Compressors& operator=(const Compressors&) = delete;

  // One complete raw deflate stream of `input`.
  bool Whole(const ByteBuffer& input, ByteBuffer& output) {
    if (input.size() < kShortStream) return Deflate(ByteBuffer(), input, true, output);
    return WithLibdeflate(whole_, input, output) > 0;
  }

  // A part of a longer stream, ended with the final block when `last`. A
  // part that looks incompressible is stored as it is: the media files,
  // archives and compressed files that make up most large parts would only
  // cost zlib's time (about three times libdeflate's) for nothing.
  bool Part(const ByteBuffer& dictionary, const ByteBuffer& input, bool last, ByteBuffer& output) {
    if (!LooksIncompressible(input)) return Deflate(dictionary, input, last, output);
    output.clear();
    AppendStored(input, last, output);
    return true;
  }

 private:
  // A quick look (libdeflate, level 1) at a few windows spread over the
  // input: true when not one of them gets any smaller.
  bool LooksIncompressible(const ByteBuffer& input) {
    const std::size_t window = std::min(input.size(), kProbeWindow);
    if (!probe_ || window == 0) return false;
    for (std::size_t i = 0; i < kProbeWindows; ++i) {
      const std::size_t offset = (input.size() - window) * i / (kProbeWindows - 1);
      // With one byte less room than the window, success means it shrank.
      if (libdeflate_deflate_compress(probe_, input.data() + offset, window, probe_output_.data(),
                                      window - 1) != 0) {
        return false;
      }
    }
    return true;
  }

  // libdeflate's whole-buffer compression into `output`; 0 on failure.
  static std::size_t WithLibdeflate(libdeflate_compressor* compressor, const ByteBuffer& input,
                                    ByteBuffer& output) {
    output.clear();
    if (!compressor) return 0;
    output.Reserve(libdeflate_deflate_compress_bound(compressor, input.size()));
    const std::size_t produced = libdeflate_deflate_compress(compressor, input.data(), input.size(),
                                                             output.data(), output.capacity());
    output.SetSize(produced);
    return produced;
  }

  // zlib: primed with `dictionary`, ended with a sync flush (on a byte
  // boundary), or with the final block when `last`.
  bool Deflate(const ByteBuffer& dictionary, const ByteBuffer& input, bool last,
               ByteBuffer& output) {
    if (!stream_ok_ || deflateReset(&stream_) != Z_OK) return false;
    if (dictionary.size() > 0 &&
        deflateSetDictionary(&stream_, dictionary.data(), static_cast<uInt>(dictionary.size())) !=
            Z_OK) {
      return false;
    }
    output.clear();
    output.Reserve(deflateBound(&stream_, input.size()) + kFlushSlack);
    stream_.next_in = const_cast<Bytef*>(input.data());
    stream_.avail_in = static_cast<uInt>(input.size());
    const int flush = last ? Z_FINISH : Z_SYNC_FLUSH;
    for (;;) {
      stream_.next_out = output.data() + output.size();
      stream_.avail_out = static_cast<uInt>(output.capacity() - output.size());
      const int result = deflate(&stream_, flush);
      output.SetSize(output.capacity() - stream_.avail_out);
      if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR) return false;
      // Finished: the final block is out; flushed: input taken and room left.
      if (last ? result == Z_STREAM_END : stream_.avail_in == 0 && stream_.avail_out > 0) {
        return true;
      }
      output.Reserve(output.capacity() * 2);
    }
  }

  libdeflate_compressor* whole_;
  libdeflate_compressor* probe_;
  std::vector<std::uint8_t> probe_output_ = std::vector<std::uint8_t>(kProbeWindow);
  z_stream stream_{};
  bool stream_ok_;
};

// One helper per core, at least one; beyond eight the one thread that reads
// the sources cannot keep more busy, and each helper holds about 1 MiB of
// compressor state.
constexpr unsigned kMaxHelpers = 8;

unsigned HelperCount() {
  return std::clamp(std::thread::hardware_concurrency(), 1u, kMaxHelpers);
}

}  // namespace

void ByteBuffer::Reserve(std::size_t capacity) {
  if (capacity <= capacity_) return;
  std::uint8_t* grown = nullptr;
  if (capacity < kRegionFrom) {
    grown = new std::uint8_t[capacity];
  } else {
    capacity = (capacity + plat::kPageSize - 1) / plat::kPageSize * plat::kPageSize;
    const plat::Result<void*> region = plat::CommitRegion(capacity);
    if (!region) throw std::bad_alloc();
    grown = static_cast<std::uint8_t*>(*region);
  }
  if (size_ > 0) std::memcpy(grown, bytes_, size_);
  const std::size_t size = size_;
  Release();
  bytes_ = grown;
  size_ = size;
  capacity_ = capacity;
}

void ByteBuffer::Append(const std::uint8_t* data, std::size_t length) {
  if (length == 0) return;
  if (length > capacity_ - size_) Reserve(std::max(size_ + length, capacity_ * 2));
  std::memcpy(bytes_ + size_, data, length);
  size_ += length;
}

void ByteBuffer::Release() {
  if (capacity_ >= kRegionFrom) {
    plat::ReleaseRegion(bytes_, capacity_);
  } else {
    delete[] bytes_;
  }
  bytes_ = nullptr;
  size_ = 0;
  capacity_ = 0;
}

std::size_t ParallelDeflate::Block::Storage() const {
  return input_.capacity() + dictionary_.capacity() + output_.capacity();
}

std::span<const std::uint8_t> ParallelDeflate::Block::Output() const {
  const ByteBuffer& bytes = work_ == Work::kCopy ? input_ : output_;
  return {bytes.data(), bytes.size()};
}

ParallelDeflate::ParallelDeflate(int memory_level, std::size_t byte_budget)
    : memory_level_(memory_level), byte_budget_(byte_budget), helper_count_(HelperCount()) {}

ParallelDeflate::~ParallelDeflate() {
  Discard();
  {
    std::lock_guard lock(lock_);
    stopping_ = true;
  }
  work_cv_.notify_all();
  for (std::thread& helper : helpers_) helper.join();
}

std::unique_ptr<ParallelDeflate::Block> ParallelDeflate::NewBlock() {
  if (spare_.empty()) return std::make_unique<Block>();
  std::unique_ptr<Block> block = std::move(spare_.back());
  spare_.pop_back();
  spare_bytes_ -= block->Storage();
  block->input_.clear();
  block->done_ = false;
  block->ok_ = true;
  return block;
}

bool ParallelDeflate::HasRoom() const {
  if (pending_.empty()) return true;
  return pending_.size() < kMaxBlocksPerHelper * helper_count_ && pending_bytes_ < byte_budget_;
}

void ParallelDeflate::Submit(std::unique_ptr<Block> block, Work work) {
  block->work_ = work;
  SetDictionary(*block, work);
  pending_bytes_ += block->input_.size();
  Block* submitted = block.get();
  if (work == Work::kCopy) {
    submitted->done_ = true;  // nobody else sees it: no lock needed yet
    pending_.push_back(std::move(block));
    return;
  }
  if (helpers_.empty()) StartHelpers();
  {
    std::lock_guard lock(lock_);
    pending_.push_back(std::move(block));
    waiting_.push_back(submitted);
  }
  work_cv_.notify_one();
}

// Each part after the first is primed with the 32 KiB before it; the tail
// is kept across parts, so short parts still prime their successor fully.
void ParallelDeflate::SetDictionary(Block& block, Work work) {
  block.dictionary_.clear();
  if (work == Work::kCopy) return;
  if (work == Work::kNextPart || work == Work::kLastPart) {
    block.dictionary_.Append(tail_.data(), tail_.size());
  }
  tail_.clear();
  if (work == Work::kFirstPart || work == Work::kNextPart) {
    const ByteBuffer& input = block.input_;
    const std::size_t from_input = std::min(input.size(), kWindowSize);
    const std::size_t from_before = std::min(block.dictionary_.size(), kWindowSize - from_input);
    tail_.Reserve(kWindowSize);
    tail_.Append(block.dictionary_.data() + block.dictionary_.size() - from_before, from_before);
    tail_.Append(input.data() + input.size() - from_input, from_input);
  }
}

std::unique_ptr<ParallelDeflate::Block> ParallelDeflate::TakeOldest(bool wait) {
  if (pending_.empty()) return nullptr;
  Block* oldest = pending_.front().get();
  {
    std::unique_lock lock(lock_);
    if (!oldest->done_) {
      if (!wait) return nullptr;
      done_cv_.wait(lock, [oldest] { return oldest->done_; });
    }
  }
  std::unique_ptr<Block> block = std::move(pending_.front());
  pending_.pop_front();
  pending_bytes_ -= block->input_.size();
  return block;
}

void ParallelDeflate::Recycle(std::unique_ptr<Block> block) {
  if (!block) return;
  const std::size_t storage = block->Storage();
  if (spare_bytes_ + storage > 4 * byte_budget_) return;  // freed here
  spare_bytes_ += storage;
  spare_.push_back(std::move(block));
}

void ParallelDeflate::Discard() {
  {
    std::unique_lock lock(lock_);
    // Blocks no helper has taken are simply not compressed.
    for (Block* block : waiting_) block->done_ = true;
    waiting_.clear();
    done_cv_.wait(lock, [this] {
      return std::all_of(pending_.begin(), pending_.end(),
                         [](const std::unique_ptr<Block>& block) { return block->done_; });
    });
  }
  while (!pending_.empty()) Recycle(TakeOldest(false));
  tail_.clear();
}

void ParallelDeflate::StartHelpers() {
  for (unsigned i = 0; i < helper_count_; ++i) {
    try {
      helpers_.emplace_back([this] { RunHelper(); });
    } catch (const std::system_error&) {
      if (helpers_.empty()) throw;  // not one thread: the stage fails the item
      break;                        // fewer helpers do the same work
    }
  }
}

void ParallelDeflate::RunHelper() {
  Compressors compressors(memory_level_);
  std::unique_lock lock(lock_);
  for (;;) {
    work_cv_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
    if (stopping_) return;
    Block* block = waiting_.front();
    waiting_.pop_front();
    lock.unlock();
    bool ok = false;
    try {
      ok = block->work_ == Work::kWholeStream
               ? compressors.Whole(block->input_, block->output_)
               : compressors.Part(block->dictionary_, block->input_,
                                  block->work_ == Work::kLastPart, block->output_);
    } catch (const std::bad_alloc&) {
      ok = false;
    }
    lock.lock();
    block->ok_ = ok;
    block->done_ = true;
    done_cv_.notify_all();
  }
}

}  // namespace kiln::stream
