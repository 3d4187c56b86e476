#include "kiln/stream/stream_stage.h"

#include <system_error>

namespace kiln::stream {

StreamStage::~StreamStage() = default;

bool StreamStage::Prepare(std::uint64_t buffer_size, std::uint64_t buffer_count, bool recursive) {
  if (running_) return false;
  stop_ = false;
  {
    std::lock_guard lock(queue_lock_);
    busy_ = false;
  }
  if (buffer_size == 0 || buffer_count == 0) return true;
  if (!pool_.Initialize(buffer_size, buffer_count)) return false;
  if (recursive) {
    for (StreamStage* next : downstream_) {
      if (!next->Prepare(buffer_size, buffer_count, true)) return false;
    }
  }
  return true;
}

void StreamStage::Cleanup() {
  for (StreamStage* next : downstream_) next->Cleanup();
  downstream_.clear();
  pool_.ReleaseAll();
}

bool StreamStage::Start() {
  if (running_) return true;
  // The flags are set before the worker exists, so it never sees the stop
  // flag of an earlier run.
  stop_ = false;
  {
    std::lock_guard lock(queue_lock_);
    busy_ = false;
    worker_ended_ = false;
  }
  running_ = true;
  try {
    worker_ = std::thread([this] { Run(); });
  } catch (const std::system_error&) {
    running_ = false;
    return false;
  }
  for (StreamStage* next : downstream_) {
    if (!next->Start()) {
      Stop();
      return false;
    }
  }
  return true;
}

void StreamStage::Cancel() {
  if (!running_) return;
  stop_ = true;
  WakeWaiters();
  for (StreamStage* next : downstream_) next->Cancel();
}

void StreamStage::Stop() {
  if (!running_) return;
  stop_ = true;
  WakeWaiters();
  // A worker that stops its own stage cannot wait for itself; the owner's
  // Stop joins it later.
  if (std::this_thread::get_id() == worker_.get_id()) return;
  worker_.join();
  running_ = false;
  for (StreamStage* next : downstream_) next->Stop();
}

void StreamStage::Finish() {
  if (!running_) return;
  WaitIdle(true, kNoTimeLimit);
  for (StreamStage* next : downstream_) next->Finish();
}

bool StreamStage::WaitThread(std::uint32_t timeout_ms) {
  if (!running_) return true;
  std::unique_lock lock(queue_lock_);
  const auto ended = [this] { return worker_ended_; };
  if (timeout_ms == kNoTimeLimit) {
    idle_cv_.wait(lock, ended);
    return true;
  }
  return idle_cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms), ended);
}

bool StreamStage::IsQueueEmpty() {
  if (!running_) return true;
  std::lock_guard lock(queue_lock_);
  return queue_.empty();
}

bool StreamStage::IsIdle(bool recursive) {
  if (recursive) return FirstStageNotIdle() == nullptr;
  std::lock_guard lock(queue_lock_);
  return IdleLocked();
}

bool StreamStage::IsBusy() {
  std::lock_guard lock(queue_lock_);
  return busy_;
}

bool StreamStage::WaitIdle(bool recursive, std::uint32_t timeout_ms) {
  if (!running_) return false;
  Deadline deadline;
  if (timeout_ms != kNoTimeLimit) {
    deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  }
  // Stages before the first one that is not idle stay idle: only their own
  // upstream (idle too) or this waiting owner could feed them. So it is
  // enough to wait on that one stage, then look again.
  for (;;) {
    if (stop_) return true;
    StreamStage* waiting_on = recursive ? FirstStageNotIdle() : (IsIdle(false) ? nullptr : this);
    if (!waiting_on) return true;
    if (!waiting_on->WaitUntilIdle(stop_, deadline)) return false;
  }
}

void StreamStage::ClearErrors() {
  std::vector<std::pair<void*, plat::DWORD>> cleared;
  {
    std::lock_guard lock(queue_lock_);
    cleared.swap(errors_);
  }
  for (const auto& [item, code] : cleared) {
    if (item) DestroyQueuedItem(item);
  }
}

void StreamStage::DrainQueue() {
  std::deque<void*> drained;
  {
    std::lock_guard lock(queue_lock_);
    drained.swap(queue_);
  }
  for (void* item : drained) DestroyQueuedItem(item);
  idle_cv_.notify_all();
}

std::size_t StreamStage::ErrorCount() const {
  std::lock_guard lock(queue_lock_);
  return errors_.size();
}

void StreamStage::ConnectStage(StreamStage* next) {
  if (next) downstream_.push_back(next);
}

StreamStage* StreamStage::FirstDownstreamStage() const {
  return downstream_.empty() ? nullptr : downstream_.front();
}

bool StreamStage::PushItems(std::initializer_list<void*> items) {
  for (void* item : items) {
    if (!item) return false;
  }
  bool queued = false;
  {
    std::lock_guard lock(queue_lock_);
    if (running_ && !stop_) {
      queue_.insert(queue_.end(), items.begin(), items.end());
      queued = true;
    }
  }
  if (!queued) {
    for (void* item : items) DestroyQueuedItem(item);
    return false;
  }
  queue_cv_.notify_one();
  return true;
}

void StreamStage::AppendError(void* item, plat::DWORD code) {
  std::lock_guard lock(queue_lock_);
  errors_.emplace_back(item, code);
}

std::vector<std::pair<void*, plat::DWORD>> StreamStage::ErrorEntries() const {
  std::lock_guard lock(queue_lock_);
  return errors_;
}

// The worker: takes items until the stop flag is set, then destroys what is
// still queued. An item taken just as the stop flag is set is destroyed, not
// processed.
void StreamStage::Run() {
  while (!stop_) {
    void* item = Pop();
    if (!item) continue;
    if (stop_) {
      DestroyQueuedItem(item);
    } else {
      HandleItem(item);
    }
    MarkItemDone();
  }
  DrainQueue();
  {
    std::lock_guard lock(queue_lock_);
    busy_ = false;
    worker_ended_ = true;
  }
  idle_cv_.notify_all();
}

// Sleeps until an item is queued or the stop flag is set; null then.
void* StreamStage::Pop() {
  std::unique_lock lock(queue_lock_);
  queue_cv_.wait(lock, [this] { return stop_ || !queue_.empty(); });
  if (stop_) return nullptr;
  void* item = queue_.front();
  queue_.pop_front();
  busy_ = true;
  return item;
}

void StreamStage::MarkItemDone() {
  bool idle;
  {
    std::lock_guard lock(queue_lock_);
    busy_ = false;
    idle = queue_.empty();
  }
  if (idle) idle_cv_.notify_all();
}

// Walks this stage and each first downstream after it, keeping every queue
// lock taken until the walk ends; the first stage that is not idle, or null.
StreamStage* StreamStage::FirstStageNotIdle() {
  std::vector<std::unique_lock<std::mutex>> held;
  for (StreamStage* stage = this; stage; stage = stage->FirstDownstreamStage()) {
    held.emplace_back(stage->queue_lock_);
    if (!stage->IdleLocked()) return stage;
  }
  return nullptr;
}

// Sleeps until this stage is idle or `stop` (the waiting stage's flag) is
// set; false when the deadline passes first.
bool StreamStage::WaitUntilIdle(const std::atomic<bool>& stop, const Deadline& deadline) {
  std::unique_lock lock(queue_lock_);
  const auto done = [&] { return stop || IdleLocked(); };
  if (!deadline) {
    idle_cv_.wait(lock, done);
    return true;
  }
  return idle_cv_.wait_until(lock, *deadline, done);
}

// After the stop flag was set: every sleeper that tests it looks again -- the
// worker, WaitIdle on this stage or on any stage of the chain after it, and
// producers waiting on the own or a downstream pool. Each queue lock is
// passed through once so that a sleeper that tested the flag just before it
// was set is already waiting when the notification comes.
void StreamStage::WakeWaiters() {
  for (StreamStage* stage = this; stage; stage = stage->FirstDownstreamStage()) {
    { std::lock_guard lock(stage->queue_lock_); }
    stage->idle_cv_.notify_all();
  }
  queue_cv_.notify_all();
  pool_.WakeWaiters();
  for (StreamStage* next : downstream_) next->pool_.WakeWaiters();
}

}  // namespace kiln::stream
