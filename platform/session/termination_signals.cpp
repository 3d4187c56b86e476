#include "platform/session/termination_signals.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <thread>

namespace plat {

struct TerminationSignals::Watcher {
  std::function<void(int)> on_signal;
  sigset_t signals{};
  std::atomic<bool> stopping{false};
  std::thread thread;
};

TerminationSignals::TerminationSignals(std::function<void(int)> on_signal) : watcher_(std::make_unique<Watcher>()) {
  watcher_->on_signal = std::move(on_signal);
  sigemptyset(&watcher_->signals);
  sigaddset(&watcher_->signals, SIGINT);
  sigaddset(&watcher_->signals, SIGTERM);
  sigaddset(&watcher_->signals, SIGUSR2);  // wakes the watcher when we are done
  pthread_sigmask(SIG_BLOCK, &watcher_->signals, nullptr);
  Watcher* w = watcher_.get();
  w->thread = std::thread([w] {
    bool cancelled = false;
    for (;;) {
      int signal = 0;
      if (sigwait(&w->signals, &signal) != 0) continue;
      if (w->stopping.load()) return;
      if (signal == SIGUSR2) continue;
      if (cancelled) _exit(128 + signal);
      cancelled = true;
      w->on_signal(signal);
    }
  });
}

TerminationSignals::~TerminationSignals() {
  watcher_->stopping.store(true);
  pthread_kill(watcher_->thread.native_handle(), SIGUSR2);
  watcher_->thread.join();
  pthread_sigmask(SIG_UNBLOCK, &watcher_->signals, nullptr);
}

}  // namespace plat
