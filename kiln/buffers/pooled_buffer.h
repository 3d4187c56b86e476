#pragma once
// One buffer taken from a BufferManager, given back to that pool when the
// holder goes out of scope. Producers hold their output buffers this way so
// that every early return (stop, error) gives the buffer back; handing the
// buffer over into a work item is an explicit Release().

#include <cstdint>
#include <utility>

namespace kiln {

class BufferManager;

class PooledBuffer {
 public:
  PooledBuffer() = default;
  PooledBuffer(BufferManager& pool, std::uint8_t* data, std::uint64_t size)
      : pool_(&pool), data_(data), size_(size) {}
  PooledBuffer(PooledBuffer&& other) noexcept
      : pool_(other.pool_), data_(std::exchange(other.data_, nullptr)), size_(other.size_) {}
  PooledBuffer& operator=(PooledBuffer&& other) noexcept {
    if (this != &other) {
      Reset();
      pool_ = other.pool_;
      data_ = std::exchange(other.data_, nullptr);
      size_ = other.size_;
    }
    return *this;
  }
  PooledBuffer(const PooledBuffer&) = delete;
  PooledBuffer& operator=(const PooledBuffer&) = delete;
  ~PooledBuffer() { Reset(); }

  explicit operator bool() const { return data_ != nullptr; }
  std::uint8_t* data() const { return data_; }
  // Capacity of the buffer (the pool's buffer size).
  std::uint64_t size() const { return size_; }
  BufferManager* pool() const { return pool_; }

  // Gives the buffer back to its pool now.
  void Reset();
  // Hands the buffer over to the caller, who now owes it to pool().
  std::uint8_t* Release() { return std::exchange(data_, nullptr); }

 private:
  BufferManager* pool_ = nullptr;
  std::uint8_t* data_ = nullptr;
  std::uint64_t size_ = 0;
};

}  // namespace kiln
