#pragma once
// Fixed-capacity FIFO of buffer addresses for the buffer pool's free and
// returned queues. The capacity is the pool's buffer count, so no push ever
// allocates and taking or giving back stays constant time.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kiln {

class BufferRing {
 public:
  // Empties the ring and makes room for `capacity` entries.
  void Reset(std::size_t capacity) {
    slots_.assign(capacity, nullptr);
    head_ = 0;
    size_ = 0;
  }
  void Clear() { Reset(0); }

  bool Empty() const { return size_ == 0; }
  std::size_t Size() const { return size_; }

  // The caller keeps Size() below the capacity (every buffer is in one place).
  void PushBack(std::uint8_t* buffer) {
    slots_[(head_ + size_) % slots_.size()] = buffer;
    ++size_;
  }
  std::uint8_t* PopFront() {
    std::uint8_t* buffer = slots_[head_];
    head_ = (head_ + 1) % slots_.size();
    --size_;
    return buffer;
  }
  // Moves every entry of `from` to the back of this ring, keeping their order.
  void AppendAll(BufferRing& from) {
    while (!from.Empty()) PushBack(from.PopFront());
  }

 private:
  std::vector<std::uint8_t*> slots_;
  std::size_t head_ = 0;
  std::size_t size_ = 0;
};

}  // namespace kiln
