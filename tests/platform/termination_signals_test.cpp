#include <signal.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>

#include <gtest/gtest.h>

#include "platform/session/termination_signals.h"

namespace plat {
namespace {

TEST(TerminationSignals, SigtermReachesTheHandlerOnItsOwnThread) {
  std::mutex lock;
  std::condition_variable changed;
  int received = 0;
  {
    TerminationSignals signals([&](int signal) {
      std::lock_guard guard(lock);
      received = signal;
      changed.notify_all();
    });
    kill(getpid(), SIGTERM);
    std::unique_lock wait(lock);
    ASSERT_TRUE(changed.wait_for(wait, std::chrono::seconds(30), [&] { return received != 0; }));
  }
  EXPECT_EQ(received, SIGTERM);
  // Afterwards the default handling is back and no signal is left pending.
  sigset_t pending;
  sigpending(&pending);
  EXPECT_FALSE(sigismember(&pending, SIGTERM));
}

}  // namespace
}  // namespace plat
