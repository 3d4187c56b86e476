#pragma once
// The stage machinery every pipeline shares, independent of its item record:
// one worker thread, one input queue, one buffer pool, the downstream list,
// the error list, and the control operations (prepare, connect, start,
// finish, stop, cancel, clean up, idle tests and waits).
//
// Pipelines do not derive from this class directly: they use
// StreamFilter<Traits> (stream_filter.h), which gives the machinery its typed
// face. Items travel through here type-erased; the typed layers above turn
// them back into records.
//
// Threads: the owner's thread calls the control operations (never two at
// once); the worker calls Process through HandleItem; upstream workers call
// Push. Items move between threads only through the queues, buffers with
// their items and back through the pools.
//
// Locks per stage: the queue lock guards the input queue, the busy flag, the
// error list and the worker's end. The recursive idle test takes the queue
// locks of a chain from first stage to last; nothing takes an upstream queue
// lock while holding a downstream one. Queue lock before pool locks.
//
// Waits are condition variables, not polls: a worker sleeps until an item or
// the stop flag arrives, a producer until its consumer's pool gives back a
// buffer, WaitIdle until the stage it waits on goes idle. Setting the stop
// flag (Cancel, Stop) wakes all of them.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "kiln/buffers/buffer_manager.h"
#include "platform/base/error.h"

namespace kiln::stream {

// WaitIdle and WaitThread time-out meaning "no limit".
inline constexpr std::uint32_t kNoTimeLimit = 0xFFFFFFFF;

class StreamStage {
 public:
  StreamStage(const StreamStage&) = delete;
  StreamStage& operator=(const StreamStage&) = delete;
  // Stages are stopped by the time the machinery is destroyed:
  // StreamFilter's destructor sees to that.
  virtual ~StreamStage();

  // Resets the flags and, when size and count are both non-zero, creates the
  // pool; recursive: then prepares every downstream stage the same way, in
  // list order, failing at the first failure. Keeps the downstream list.
  // Refused (false) while the stage runs.
  virtual bool Prepare(std::uint64_t buffer_size, std::uint64_t buffer_count, bool recursive);
  // Cleans up every downstream stage, forgets them, and waits for and frees
  // the own pool. Call after Stop.
  virtual void Cleanup();
  // Starts the worker, then every downstream stage; when one fails, stops
  // this stage (and what it started) and returns false.
  virtual bool Start();
  // Running: sets the stop flag here and downstream. Workers drop their
  // current work at the next check, destroy what is queued and end.
  virtual void Cancel();
  // Running: sets the stop flag, waits for the worker without limit, then
  // stops every downstream stage.
  virtual void Stop();
  // Running: waits until the whole chain is idle, then finishes every
  // downstream stage. Builders extend this to close their archives.
  virtual void Finish();
  // True when the worker has ended (or the stage is not running) within the
  // time-out.
  virtual bool WaitThread(std::uint32_t timeout_ms);
  // True when not running or nothing is queued.
  virtual bool IsQueueEmpty();
  // Idle = the worker holds no item and nothing is queued. Recursive: this
  // stage and each first-downstream stage after it, tested under all their
  // queue locks at once so no item moves unseen between two stages.
  virtual bool IsIdle(bool recursive);
  // The worker holds an item it took from the queue.
  virtual bool IsBusy();
  // Waits until idle (recursive: the whole chain) or until this stage's
  // stop flag is set; true then. False when not running or when the time-out
  // (kNoTimeLimit = none) passes first.
  virtual bool WaitIdle(bool recursive, std::uint32_t timeout_ms);
  // Destroys the items of the error list and empties it.
  virtual void ClearErrors();
  // Destroys every queued item.
  virtual void DrainQueue();

  bool IsRunning() const { return running_; }
  bool IsStopping() const { return stop_; }
  BufferManager& Pool() { return pool_; }
  std::size_t ErrorCount() const;

 protected:
  StreamStage() = default;

  // Appends a stage to the downstream list (null is ignored; the same stage
  // twice is served twice). Not while running.
  void ConnectStage(StreamStage* next);
  StreamStage* FirstDownstreamStage() const;

  // Queues an item and takes ownership of it. A stage that is not running or
  // is stopping destroys the item at once (giving its buffer back); false then.
  bool PushItem(void* item) { return PushItems({item}); }
  // The same for several items (none null), queued in order under one lock
  // with one wake-up: a worker asleep is woken once for all of them.
  bool PushItems(std::initializer_list<void*> items);
  // Records a failed item (owned from now on) with its Win32 code.
  void AppendError(void* item, plat::DWORD code);
  std::vector<std::pair<void*, plat::DWORD>> ErrorEntries() const;

  // Waits for a free buffer of `pool` -- the own pool or a downstream one --
  // until this stage is stopped (empty holder then).
  PooledBuffer WaitForBuffer(BufferManager& pool) { return pool.WaitForBuffer(stop_); }

  // The typed layers: how to destroy an item and what the worker does with
  // one (PreProcess, Process, then destroy it or record the failure).
  virtual void DestroyQueuedItem(void* item) = 0;
  virtual void HandleItem(void* item) = 0;

 private:
  using Deadline = std::optional<std::chrono::steady_clock::time_point>;

  void Run();
  void* Pop();
  void MarkItemDone();
  bool IdleLocked() const { return !busy_ && queue_.empty(); }
  StreamStage* FirstStageNotIdle();
  bool WaitUntilIdle(const std::atomic<bool>& stop, const Deadline& deadline);
  void WakeWaiters();

  std::thread worker_;
  // "Running" = a worker was started and not yet joined by Stop.
  std::atomic<bool> running_{false};
  // Goes from clear to set while the stage runs; read by the worker and by
  // every wait of this stage.
  std::atomic<bool> stop_{false};

  mutable std::mutex queue_lock_;
  std::condition_variable queue_cv_;  // an item or the stop flag for the worker
  std::condition_variable idle_cv_;   // the stage went idle, stopped or its worker ended
  std::deque<void*> queue_;
  bool busy_ = false;
  bool worker_ended_ = false;
  std::vector<std::pair<void*, plat::DWORD>> errors_;

  std::vector<StreamStage*> downstream_;
  BufferManager pool_;
};

}  // namespace kiln::stream
