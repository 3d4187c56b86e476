#pragma once
// ParallelDeflate: raw deflate on every core for a stage that must still
// send its output in order (the ZIP and QVA deflaters).
//
// The stage cuts what it compresses into blocks and submits them in stream
// order; helper threads compress them in any order; the stage takes them
// back oldest first and sends their bytes on. Two kinds of independence make
// the blocks parallel:
//  - separate streams (archive entries) share nothing: a stream that fits
//    one block is compressed whole, in one call (libdeflate, level 6);
//  - the parts of one long stream are compressed with zlib (level 6), each
//    primed with the last 32 KiB of the part before it as its dictionary and
//    ended on a byte boundary with a sync flush, the last one with the final
//    block. Laid end to end they form one ordinary deflate stream, so
//    readers see no difference; each part boundary costs about 5 bytes. A
//    part in which a quick look (libdeflate, level 1, at four windows of
//    16 KiB) finds nothing to shrink goes into stored blocks instead, which
//    spares zlib's time on media and files that are compressed already.
// Blocks that are only to pass through in order (headers, stored data, the
// news that ends an entry) are submitted as copies and are done at once.
//
// Threads: one owner thread (the stage's worker) calls every member; the
// helper threads only compress. The helpers start with the first block to
// compress and end with the object.
//
// Lock: one mutex guards the order of blocks (the pending list), the list of
// blocks no helper has taken yet, each block's done flag and the stop flag;
// the helpers hold it only to take a block and to mark it done, never while
// compressing. A block's bytes belong to the owner until it is submitted, to
// one helper while it is compressed, and to the owner again once taken back.
//
// Memory: at most kMaxBlocksPerHelper blocks per helper and `byte_budget`
// bytes of input are in flight (one block more than the budget is always
// allowed, so any block can go), and blocks kept for reuse hold at most
// four times `byte_budget` bytes of storage.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "platform/base/error.h"

namespace kiln::stream {

// A growable byte buffer that does not zero what it gains. A large one
// lives in a committed region of its own, so what it gives back goes back to
// the system at once instead of lingering in (and fragmenting) the heaps of
// the helper threads; a small one comes from the heap, which is quicker.
class ByteBuffer {
 public:
  ByteBuffer() = default;
  ~ByteBuffer() { Release(); }
  ByteBuffer(const ByteBuffer&) = delete;
  ByteBuffer& operator=(const ByteBuffer&) = delete;

  std::uint8_t* data() { return bytes_; }
  const std::uint8_t* data() const { return bytes_; }
  std::size_t size() const { return size_; }
  std::size_t capacity() const { return capacity_; }
  void clear() { size_ = 0; }
  // Room for `capacity` bytes; what is held is kept. Throws std::bad_alloc.
  void Reserve(std::size_t capacity);
  void Append(const std::uint8_t* data, std::size_t length);
  // Sets the size to `size` bytes; they must be within the capacity.
  void SetSize(std::size_t size) { size_ = size; }
  void Release();

 private:
  static constexpr std::size_t kRegionFrom = 256 << 10;

  std::uint8_t* bytes_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

class ParallelDeflate {
 public:
  enum class Work : std::uint8_t {
    kCopy,         // passes unchanged
    kWholeStream,  // a stream that is this one block
    kFirstPart,    // the first part of a longer stream
    kNextPart,     // a part that neither begins nor ends its stream
    kLastPart,     // the part that ends its stream
  };

  class Block {
   public:
    // The owner fills it before submitting.
    ByteBuffer& Input() { return input_; }
    // After TakeOldest: what to send on -- the input of a copy, else the
    // compressed bytes.
    std::span<const std::uint8_t> Output() const;
    // False when compression failed (the bytes are then of no use).
    bool Ok() const { return ok_; }

   private:
    friend class ParallelDeflate;
    std::size_t Storage() const;
    Work work_ = Work::kCopy;
    ByteBuffer input_;
    ByteBuffer dictionary_;
    ByteBuffer output_;
    bool done_ = false;
    bool ok_ = true;
  };

  static constexpr unsigned kMaxBlocksPerHelper = 16;

  // `memory_level` is zlib's for the parts of long streams; `byte_budget`
  // bounds the memory (see above). Helpers: one per core, from one to eight.
  ParallelDeflate(int memory_level, std::size_t byte_budget);
  // Drops what is still pending and ends the helpers.
  ~ParallelDeflate();
  ParallelDeflate(const ParallelDeflate&) = delete;
  ParallelDeflate& operator=(const ParallelDeflate&) = delete;

  // An empty block, with the storage of a recycled one when there is one.
  std::unique_ptr<Block> NewBlock();
  // False when one more block would go over the bounds: take the oldest
  // back first.
  bool HasRoom() const;
  bool HasPending() const { return !pending_.empty(); }
  // Queues the block behind every block submitted before it. The parts of
  // one stream must follow each other without another stream's parts in
  // between (copies may come between them).
  void Submit(std::unique_ptr<Block> block, Work work);
  // The oldest pending block; waits until it is done when `wait`, else gives
  // null when it is not done yet. Null when nothing is pending.
  std::unique_ptr<Block> TakeOldest(bool wait);
  // Gives a block taken back (or never submitted) for reuse.
  void Recycle(std::unique_ptr<Block> block);
  // Forgets every pending block (waiting for those being compressed) and
  // the stream in progress.
  void Discard();

 private:
  void StartHelpers();
  void RunHelper();
  void SetDictionary(Block& block, Work work);

  const int memory_level_;
  const std::size_t byte_budget_;
  const unsigned helper_count_;
  std::vector<std::thread> helpers_;

  // Owner thread only.
  std::deque<std::unique_ptr<Block>> pending_;  // submission order; the mutex guards the blocks' flags
  std::size_t pending_bytes_ = 0;
  std::vector<std::unique_ptr<Block>> spare_;
  std::size_t spare_bytes_ = 0;
  ByteBuffer tail_;  // the last 32 KiB of the stream being cut into parts

  std::mutex lock_;
  std::condition_variable work_cv_;  // a block to compress, or stop
  std::condition_variable done_cv_;  // a block was compressed
  std::deque<Block*> waiting_;       // submitted, not yet taken by a helper
  bool stopping_ = false;
};

// ParallelDeflate with a record per block -- what the stage sends on for the
// block once it is done (the item it came from, its flags) -- the cutting of
// a stream into blocks and the sending loop the deflater stages share. Same
// threads as ParallelDeflate.
//
// A stream is gathered up to `whole_capacity` bytes and goes as one whole
// block when it ends within them; a longer one goes on in parts of
// `part_size` bytes.
template <class Record>
class OrderedDeflate {
 public:
  using Block = ParallelDeflate::Block;
  using Work = ParallelDeflate::Work;

  OrderedDeflate(int memory_level, std::size_t whole_capacity, std::size_t part_size)
      : deflate_(memory_level, whole_capacity),
        whole_capacity_(whole_capacity),
        part_size_(part_size) {}

  // A new stream; one known to be longer than the whole capacity is cut
  // into parts from the start. What was gathered of the one before is
  // dropped (it was taken back).
  void BeginStream(bool long_stream) {
    DropStream();
    block_capacity_ = long_stream ? part_size_ : whole_capacity_;
  }
  void DropStream() {
    deflate_.Recycle(std::move(staged_));
    staged_record_.reset();
    parts_submitted_ = false;
  }

  // Adds bytes of the stream; `record` describes them, and `last` ends the
  // stream. A block is sent with the record of the item whose bytes it ends
  // with: a part cut off because this item's bytes do not fit goes with the
  // record of the item before, so a record that ends the stream never goes
  // with a part that does not. See Submit for `send` and `stopping`.
  template <class Send, class Stopping>
  plat::DWORD AddToStream(const std::uint8_t* data, std::size_t length, bool last,
                          const Record& record, Send&& send, Stopping&& stopping) {
    if (staged_ && staged_->Input().size() + length > block_capacity_) {
      if (const plat::DWORD code = SubmitStaged(false, send, stopping)) return code;
    }
    if (!staged_) staged_ = deflate_.NewBlock();
    staged_->Input().Append(data, length);
    staged_record_ = record;
    return last ? SubmitStaged(true, send, stopping) : 0;
  }

  // Queues bytes that pass unchanged, in their place among the blocks.
  template <class Send, class Stopping>
  plat::DWORD AddCopy(const std::uint8_t* data, std::size_t length, Record record, Send&& send,
                      Stopping&& stopping) {
    std::unique_ptr<Block> block = deflate_.NewBlock();
    block->Input().Append(data, length);
    return Submit(std::move(block), Work::kCopy, std::move(record), send, stopping);
  }

  // Sends the done blocks at the front, oldest first; waits for each while
  // there is no room for another block, or for all when `wait_for_all`.
  // `send(record, block)` sends one block's bytes and returns 0 or a
  // failure's code, which ends the sending; `stopping()` true drops
  // everything in flight instead.
  template <class Send, class Stopping>
  plat::DWORD SendFinished(bool wait_for_all, Send&& send, Stopping&& stopping) {
    while (deflate_.HasPending()) {
      if (stopping()) {
        Discard();
        return 0;
      }
      std::unique_ptr<Block> block = deflate_.TakeOldest(wait_for_all || !deflate_.HasRoom());
      if (!block) return 0;
      const Record record = std::move(records_.front());
      records_.pop_front();
      const plat::DWORD code = send(record, static_cast<const Block&>(*block));
      deflate_.Recycle(std::move(block));
      if (code != 0) return code;
    }
    return 0;
  }

  // Forgets every block in flight with its record, and the stream.
  void Discard() {
    deflate_.Discard();
    records_.clear();
    DropStream();
  }

 private:
  template <class Send, class Stopping>
  plat::DWORD SubmitStaged(bool last, Send&& send, Stopping&& stopping) {
    Work work = Work::kWholeStream;
    if (parts_submitted_) {
      work = last ? Work::kLastPart : Work::kNextPart;
    } else if (!last) {
      work = Work::kFirstPart;
    }
    // Once cut, the stream goes on in parts of the part size.
    parts_submitted_ = !last;
    block_capacity_ = part_size_;
    Record record = std::move(*staged_record_);
    staged_record_.reset();
    return Submit(std::move(staged_), work, std::move(record), send, stopping);
  }

  // Queues the block with its record, after sending what is done and, while
  // there is no room for it, waiting for the oldest.
  template <class Send, class Stopping>
  plat::DWORD Submit(std::unique_ptr<Block> block, Work work, Record record, Send&& send,
                     Stopping&& stopping) {
    if (const plat::DWORD code = SendFinished(false, send, stopping)) return code;
    records_.push_back(std::move(record));
    deflate_.Submit(std::move(block), work);
    return 0;
  }

  ParallelDeflate deflate_;
  const std::size_t whole_capacity_;
  const std::size_t part_size_;
  std::deque<Record> records_;  // one per pending block, same order
  std::unique_ptr<Block> staged_;  // the stream's bytes not yet submitted
  std::optional<Record> staged_record_;  // set exactly while staged_ holds bytes
  bool parts_submitted_ = false;   // the stream in progress is being cut into parts
  std::size_t block_capacity_ = 0;
};

}  // namespace kiln::stream
