#pragma once
// RunCancellation: SIGINT and SIGTERM as the Cancel button of the headless
// run, from the first moment of the program to its end. main() installs the
// signals before anything else (and before any thread starts, so that every
// thread inherits the mask); a job attaches its Cancel for the time of its
// run. A signal that comes before the job is attached is kept and passed on
// as soon as it attaches, so it is never lost.
//
// Threads: Install and Attach/Detach on the main thread; the signal
// watcher's thread calls Request. `lock_` guards the two fields below it.

#include <functional>
#include <memory>
#include <mutex>

#include "platform/session/termination_signals.h"

namespace app {

class RunCancellation {
 public:
  static RunCancellation& Instance();

  void Install();
  void Attach(std::function<void()> cancel);
  void Detach();

 private:
  void Request();

  std::unique_ptr<plat::TerminationSignals> signals_;
  std::mutex lock_;
  std::function<void()> cancel_;
  bool requested_ = false;
};

}  // namespace app
