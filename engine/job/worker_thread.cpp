#include "engine/job/worker_thread.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "engine/job_window.h"

WorkerRun RunOnWorkerThread(JobWindow& window, const std::function<plat::HRESULT()>& work) {
  constexpr auto kRefreshInterval = std::chrono::seconds(1);
  const auto start = std::chrono::steady_clock::now();
  std::mutex done_lock;
  std::condition_variable done_signal;
  bool done = false;
  WorkerRun run;
  std::thread worker([&] {
    run.result = work();
    std::lock_guard guard(done_lock);
    done = true;
    done_signal.notify_all();
  });
  {
    std::unique_lock guard(done_lock);
    while (!done_signal.wait_for(guard, kRefreshInterval, [&] { return done; }))
      window.RefreshLabels();
  }
  worker.join();
  run.elapsed_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::steady_clock::now() - start)
                       .count();
  return run;
}
