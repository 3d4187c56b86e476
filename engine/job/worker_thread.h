#pragma once
// How a job window's "OK" runs a backup: the work goes to a worker thread,
// and the calling (window) thread waits for it, refreshing the window's
// labels once a second so that the status texts the worker writes under
// the job's lock show up without a window call per change.

#include <cstdint>
#include <functional>

#include "platform/base/error.h"

class JobWindow;

struct WorkerRun {
  plat::HRESULT result = plat::E_FAIL;  // what `work` returned
  std::int64_t elapsed_ms = 0;
};

WorkerRun RunOnWorkerThread(JobWindow& window, const std::function<plat::HRESULT()>& work);
