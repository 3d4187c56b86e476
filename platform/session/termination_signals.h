#pragma once
// SIGINT and SIGTERM as the Cancel button of a headless run: a cron job
// stopped by its timer, or Ctrl+C on a terminal, cancels the run cleanly
// instead of killing the process in the middle of a write.
//
// The signals are blocked in every thread and taken by one watcher thread
// with sigwait, so the handler is ordinary code (it may take locks). A
// second signal of the same kind while the first is being handled ends the
// process at once, as the user asked twice.

#include <functional>
#include <memory>

namespace plat {

class TerminationSignals {
 public:
  // Must run before any other thread starts, so that all inherit the mask.
  explicit TerminationSignals(std::function<void(int signal)> on_signal);
  // Restores the signals' default handling.
  ~TerminationSignals();
  TerminationSignals(const TerminationSignals&) = delete;
  TerminationSignals& operator=(const TerminationSignals&) = delete;

 private:
  struct Watcher;
  std::unique_ptr<Watcher> watcher_;
};

}  // namespace plat
