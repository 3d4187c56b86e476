#pragma once
// Runs a program for end-to-end tests and captures what it printed.

#include <string>
#include <vector>

namespace orvtest {

struct ProgramResult {
  int exit_status = -1;  // -1 when it did not exit normally
  std::string out;
  std::string err;
};

// Runs `arguments` (the first is the program) without a shell, with
// standard input closed, and waits for it.
ProgramResult RunProgram(const std::vector<std::string>& arguments);

}  // namespace orvtest
