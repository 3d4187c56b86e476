#pragma once
// Runs another program and waits for it: the program is found on PATH, its
// arguments are passed as they stand (no shell ever parses them), standard
// input is /dev/null and standard output is captured. Used for the few
// desktop tools the program drives (systemctl for scheduled runs).

#include <string>
#include <vector>

#include "platform/base/error.h"

namespace plat {

struct ChildResult {
  bool started = false;   // false when the program could not be run at all
  int exit_status = -1;   // -1 when it did not exit normally
  std::string output;     // what it wrote on standard output
};

// `arguments[0]` is the program. Standard error is passed through unless
// `quiet`, in which case it goes to /dev/null.
ChildResult RunChildProcess(const std::vector<std::string>& arguments, bool quiet);

// Runs the program at `path` in place of this process (same process id,
// open descriptors and environment) with `argv` (null-terminated, argv[0]
// included). Returns only when it could not, with why.
[[nodiscard]] Error ReplaceProcess(const std::string& path, char* const argv[]);

}  // namespace plat
