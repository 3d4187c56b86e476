#pragma once
// A pool of equal-sized I/O buffers carved out of one committed region.
//
// Every pipeline stage owns one pool: it holds the buffers that flow *into*
// that stage. The stage upstream takes an empty buffer from it, fills it and
// hands it over inside a work item; the owning stage gives it back once it
// has consumed the data. A producer that finds its consumer's pool empty has
// to wait, so the pool sizes bound the memory in flight and give
// back-pressure between the threads of a chain.
//
// Invariant: every buffer is in exactly one place -- the free queue, the
// returned queue or the hands of a holder -- so on a quiet pool
// free + returned == BufferCount(). Buffers are reused first-in first-out:
// given-back buffers are handed out again only after the free queue is empty.
//
// Locks: the take lock guards the free queue and the region as a whole, the
// return lock the returned queue; the order is always take, then return.
// Giving back takes only the return lock, so it never contends with taking
// except when the taker refills its free queue from the returned one.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "kiln/buffers/buffer_ring.h"
#include "kiln/buffers/pooled_buffer.h"

namespace kiln {

class BufferManager {
 public:
  BufferManager() = default;
  // Waits for every buffer to come back, like ReleaseAll.
  virtual ~BufferManager();
  BufferManager(const BufferManager&) = delete;
  BufferManager& operator=(const BufferManager&) = delete;

  // (Re)creates the pool: first waits for and frees the previous one, then
  // commits buffer_size * buffer_count bytes (whole pages). False when either
  // argument is 0 or the region cannot be committed; the pool is then empty.
  bool Initialize(std::uint64_t buffer_size, std::uint64_t buffer_count);

  // Non-blocking take: a free buffer, or false with `buffer` set to null.
  bool AcquireBuffer(std::uint8_t*& buffer);

  // Gives `buffer` back and nulls the caller's variable. A null buffer is
  // accepted and ignored. False (variable unchanged) when the pool has no
  // region, or when `buffer` is not a buffer of this pool that is out --
  // a foreign address or a second give-back would break the invariant.
  bool ReturnBuffer(std::uint8_t*& buffer);

  // Waits until every buffer has come back, then frees the region and
  // empties both queues. Does nothing on an empty pool.
  void ReleaseAll();

  std::uint64_t BufferSize() const;
  std::uint64_t BufferCount() const;
  bool HasRegion() const;

  // Blocking take for the pipeline stages: waits until a buffer is free (a
  // pool without a region is waited on until it gets one) or `stop` is set.
  // An empty holder means stopped.
  PooledBuffer WaitForBuffer(const std::atomic<bool>& stop);
  // Makes every WaitForBuffer look at its stop flag again; whoever sets a
  // stop flag calls this afterwards.
  void WakeWaiters();

 private:
  using Lock = std::unique_lock<std::mutex>;

  std::uint8_t* TakeLocked();
  void WaitAllBackAndRelease(Lock& take, Lock& ret);
  std::optional<std::uint64_t> IndexOf(const std::uint8_t* buffer) const;
  void NotifyWaitersLocked();

  mutable std::mutex take_lock_;
  mutable std::mutex return_lock_;
  std::condition_variable returned_cv_;  // with return_lock_: a give-back or a wake-up

  std::uint8_t* region_ = nullptr;
  std::uint64_t buffer_size_ = 0;
  std::uint64_t buffer_count_ = 0;
  BufferRing free_;      // take lock
  BufferRing returned_;  // return lock
  // Per buffer: true while it is out. Set by the taker, cleared by the giver
  // (under different locks, hence atomic).
  std::vector<std::atomic<bool>> lent_;

  // Guarded by the return lock.
  std::uint64_t wake_epoch_ = 0;
  int waiters_ = 0;
};

}  // namespace kiln
