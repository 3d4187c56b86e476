#include "app/run_cancellation.h"

namespace app {

RunCancellation& RunCancellation::Instance() {
  static RunCancellation instance;
  return instance;
}

void RunCancellation::Install() {
  if (!signals_)
    signals_ = std::make_unique<plat::TerminationSignals>([this](int) { Request(); });
}

void RunCancellation::Attach(std::function<void()> cancel) {
  std::lock_guard guard(lock_);
  cancel_ = std::move(cancel);
  if (requested_) cancel_();
}

void RunCancellation::Detach() {
  std::lock_guard guard(lock_);
  cancel_ = nullptr;
}

void RunCancellation::Request() {
  std::lock_guard guard(lock_);
  requested_ = true;
  if (cancel_) cancel_();
}

}  // namespace app
