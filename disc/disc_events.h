#pragma once
// WriteProgressDisplay and EraseProgressDisplay: the receivers of the data
// writer's and the recorder's erase progress. They turn each report into
// the job window's disc bar, buffer bar, times and disc status text.
//
// The write timing (last tick, accumulated writing time) is one for the
// whole process and shared by every WriteProgressDisplay: only one write
// runs at a time, so it is not locked. A WriteProgressDisplay is made for
// each disc's write, and its first report starts the timing afresh: each
// disc's times count its own writing alone, whatever reports its kind of
// medium gives. Reports arrive on the thread that called Write or Erase
// (the job's worker).

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/disc/recorders.h"

namespace discjob {

// What the events need of the disc job.
class DiscProgressTarget {
 public:
  // The disc bar and the task bar (the job's SetProgress).
  virtual void SetProgress(int position, int range) = 0;
  // Processing and expected time, in seconds.
  virtual void SetTimes(int elapsed_seconds, int expected_seconds) = 0;
  virtual void SetBufferProgress(std::int64_t used, std::int64_t total) = 0;
  // The disc status text, replaced under the job lock.
  virtual void SetDiscStatusText(const std::string& text) = 0;

 protected:
  ~DiscProgressTarget() = default;
};

// Milliseconds of a monotonic clock; tests give their own.
using TickSource = std::function<std::uint64_t()>;

struct WriteTiming {
  std::uint64_t last_tick = 0;
  std::uint64_t accumulated_ms = 0;
  TickSource ticks = [] {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
  };
};

// The process's write timing.
WriteTiming& ProcessWriteTiming();

// The disc status text of a write action; empty for verifying and any other
// action (the text stays as it is).
std::string WriteActionText(int action);

class WriteProgressDisplay final : public plat::disc::WriteProgressReceiver {
 public:
  explicit WriteProgressDisplay(DiscProgressTarget& target,
                                WriteTiming& timing = ProcessWriteTiming())
      : target_(target), timing_(timing) {}
  void OnWriteProgress(const plat::disc::WriteProgress& progress) override;

 private:
  DiscProgressTarget& target_;
  WriteTiming& timing_;
  bool write_begun_ = false;
};

class EraseProgressDisplay final : public plat::disc::EraseMonitor {
 public:
  explicit EraseProgressDisplay(DiscProgressTarget& target) : target_(target) {}
  void Report(std::int32_t elapsed_seconds, std::int32_t expected_seconds) override;

 private:
  DiscProgressTarget& target_;
};

}  // namespace discjob
