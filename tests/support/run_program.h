#pragma once
// Runs a program for end-to-end tests and captures what it printed.

#include <functional>
#include <string>
#include <vector>

#include "support/run_as.h"

namespace orvtest {

struct ProgramResult {
  int exit_status = -1;  // -1 when it did not exit normally
  int end_signal = 0;    // the signal that ended it, 0 when it exited
  std::string out;
  std::string err;
};

// Runs `arguments` (the first is the program) without a shell, with
// standard input closed, and waits for it.
ProgramResult RunProgram(const std::vector<std::string>& arguments);

// The same, with standard input a terminal on which `typed_lines` have
// been typed ahead: the program finds a person to answer its questions,
// and each read of a line takes the next of them.
ProgramResult RunProgramOnTerminal(const std::vector<std::string>& arguments,
                                   const std::vector<std::string>& typed_lines);

// The same as `user` (FindOtherUser): the program runs with that user's
// ids and no supplementary groups; its environment is the test's.
ProgramResult RunProgramAs(const OtherUser& user, const std::vector<std::string>& arguments);

// The same, but sends `signal` to the program as soon as `ready()` holds
// (tested every 10 ms while it runs). A program that ends first is not
// signalled.
ProgramResult RunProgramAndSignal(const std::vector<std::string>& arguments, int signal,
                                  const std::function<bool()>& ready);

// Runs `arguments`, stops the program (SIGSTOP) as soon as `ready()` holds
// (tested every 10 ms), runs `while_stopped()`, lets it go on (SIGCONT) and
// waits for it: a way to make something happen in the middle of a run.
// `stopped` tells whether that happened; a program that ends before `ready()`
// holds is never stopped.
ProgramResult RunProgramStoppedWhile(const std::vector<std::string>& arguments,
                                     const std::function<bool()>& ready,
                                     const std::function<void()>& while_stopped, bool& stopped);

}  // namespace orvtest
