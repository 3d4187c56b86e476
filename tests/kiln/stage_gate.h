#pragma once
// Holds a stage's worker inside Process until the test lets it go, so that a
// test can stop a chain at a chosen point (buffers out, items queued).
// Process calls Pass() first; the test closes and opens the gate and waits
// until Process has been entered a given number of times.

#include <condition_variable>
#include <mutex>

namespace orvtest {

class StageGate {
 public:
  void Close() {
    std::lock_guard lock(mutex_);
    open_ = false;
  }
  void Open() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    changed_.notify_all();
  }
  // Waits until Pass has been called `count` times in all.
  void WaitUntilEntered(int count) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return entered_ >= count; });
  }
  // Counts one entry, then waits while the gate is closed.
  void Pass() {
    std::unique_lock lock(mutex_);
    ++entered_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = true;
  int entered_ = 0;
};

}  // namespace orvtest
