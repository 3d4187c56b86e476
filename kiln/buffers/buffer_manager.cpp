#include "kiln/buffers/buffer_manager.h"

#include <limits>
#include <new>

#include "platform/base/memory.h"

namespace kiln {

BufferManager::~BufferManager() { ReleaseAll(); }

bool BufferManager::Initialize(std::uint64_t buffer_size, std::uint64_t buffer_count) {
  Lock take(take_lock_);
  Lock ret(return_lock_);
  WaitAllBackAndRelease(take, ret);
  if (buffer_size == 0 || buffer_count == 0 ||
      buffer_size > std::numeric_limits<std::size_t>::max() / buffer_count) {
    return false;
  }
  const std::size_t bytes = buffer_size * buffer_count;
  const plat::Result<void*> committed = plat::CommitRegion(bytes);
  // The stages' callers still read why from the thread's last error.
  if (!committed) return plat::FailWith(committed.error());
  void* region = *committed;
  try {
    free_.Reset(buffer_count);
    returned_.Reset(buffer_count);
    lent_ = std::vector<std::atomic<bool>>(buffer_count);
  } catch (const std::bad_alloc&) {
    plat::ReleaseRegion(region, bytes);
    free_.Clear();
    returned_.Clear();
    return false;
  }
  region_ = static_cast<std::uint8_t*>(region);
  buffer_size_ = buffer_size;
  buffer_count_ = buffer_count;
  for (std::uint64_t i = 0; i < buffer_count; ++i) free_.PushBack(region_ + i * buffer_size);
  NotifyWaitersLocked();
  return true;
}

bool BufferManager::AcquireBuffer(std::uint8_t*& buffer) {
  std::lock_guard take(take_lock_);
  buffer = TakeLocked();
  return buffer != nullptr;
}

bool BufferManager::ReturnBuffer(std::uint8_t*& buffer) {
  std::lock_guard ret(return_lock_);
  if (!region_) return false;
  if (!buffer) return true;
  const std::optional<std::uint64_t> index = IndexOf(buffer);
  if (!index || !lent_[*index].exchange(false)) return false;
  returned_.PushBack(buffer);
  buffer = nullptr;
  NotifyWaitersLocked();
  return true;
}

void BufferManager::ReleaseAll() {
  Lock take(take_lock_);
  Lock ret(return_lock_);
  WaitAllBackAndRelease(take, ret);
}

std::uint64_t BufferManager::BufferSize() const {
  std::lock_guard take(take_lock_);
  return buffer_size_;
}

std::uint64_t BufferManager::BufferCount() const {
  std::lock_guard take(take_lock_);
  return buffer_count_;
}

bool BufferManager::HasRegion() const {
  std::lock_guard take(take_lock_);
  return region_ != nullptr;
}

PooledBuffer BufferManager::WaitForBuffer(const std::atomic<bool>& stop) {
  Lock take(take_lock_);
  for (;;) {
    if (stop) return {};
    if (std::uint8_t* buffer = TakeLocked()) return PooledBuffer(*this, buffer, buffer_size_);
    // Nothing free: wait for a give-back, a new region or a wake-up. The
    // return lock is taken before the take lock is left, so neither a
    // give-back nor Initialize can slip in unseen.
    Lock ret(return_lock_);
    take.unlock();
    const std::uint64_t epoch = wake_epoch_;
    ++waiters_;
    returned_cv_.wait(ret, [&] { return stop || !returned_.Empty() || wake_epoch_ != epoch; });
    --waiters_;
    ret.unlock();
    take.lock();
  }
}

void BufferManager::WakeWaiters() {
  std::lock_guard ret(return_lock_);
  NotifyWaitersLocked();
}

// Take lock held. Refills the free queue from the returned one when it has
// run dry, then hands out its front.
std::uint8_t* BufferManager::TakeLocked() {
  if (free_.Empty()) {
    std::lock_guard ret(return_lock_);
    free_.AppendAll(returned_);
  }
  if (free_.Empty()) return nullptr;
  std::uint8_t* buffer = free_.PopFront();
  lent_[*IndexOf(buffer)].store(true);
  return buffer;
}

// Both locks held on entry and on return. Both are left while waiting, so
// holders can give their buffers back.
void BufferManager::WaitAllBackAndRelease(Lock& take, Lock& ret) {
  if (buffer_count_ == 0) return;
  while (free_.Size() + returned_.Size() != buffer_count_) {
    take.unlock();
    ++waiters_;
    returned_cv_.wait(ret);
    --waiters_;
    ret.unlock();
    take.lock();
    ret.lock();
  }
  plat::ReleaseRegion(region_, buffer_size_ * buffer_count_);
  region_ = nullptr;
  buffer_size_ = 0;
  buffer_count_ = 0;
  free_.Clear();
  returned_.Clear();
  lent_.clear();
}

std::optional<std::uint64_t> BufferManager::IndexOf(const std::uint8_t* buffer) const {
  const auto base = reinterpret_cast<std::uintptr_t>(region_);
  const auto address = reinterpret_cast<std::uintptr_t>(buffer);
  if (!region_ || address < base) return std::nullopt;
  const std::uint64_t offset = address - base;
  if (offset % buffer_size_ != 0 || offset / buffer_size_ >= buffer_count_) return std::nullopt;
  return offset / buffer_size_;
}

// Return lock held. Notifying under the lock keeps the pool alive until the
// waiter has seen the change (ReleaseAll may free it right after).
void BufferManager::NotifyWaitersLocked() {
  ++wake_epoch_;
  if (waiters_ > 0) returned_cv_.notify_all();
}

}  // namespace kiln
