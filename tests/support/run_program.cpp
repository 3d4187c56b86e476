/*
 * Starts programs for end-to-end tests through a forked Child whose standard output and error go
 * to temporary files. Each runner creates a Child and waits for it, optionally signalling or
 * stopping it once a test-supplied condition holds. It then calls Result once, which reads and
 * removes those files.
 */
#include "support/run_program.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "support/scratch_dir.h"

namespace orvtest {

namespace {

// A started program whose output goes to two temporary files.
class Child {
 public:
  // `user` null: the test's own user. `input` -1: standard input closed.
  explicit Child(const std::vector<std::string>& arguments, const OtherUser* user = nullptr,
                 int input = -1) {
    // The files are made before fork, so the parent keeps their names and descriptors to read back
    // once the child ends.
    out_fd_ = mkstemp(out_name_);
    err_fd_ = mkstemp(err_name_);
    pid_ = fork();
    if (pid_ == 0) {
      dup2(input >= 0 ? input : open("/dev/null", O_RDONLY), 0);
      dup2(out_fd_, 1);
      dup2(err_fd_, 2);
      // Headless unless the test chose a front end: a test run from a
      // desktop session must not open windows.
      setenv("ORVANDEL_UI", "console", 0);
      // Exit 126 means the user switch failed and 127 means execv failed. execv takes argv[0] as a
      // path and does no PATH search.
      if (user && (setgroups(0, nullptr) != 0 || setgid(user->gid) != 0 || setuid(user->uid) != 0))
        _exit(126);
      std::vector<char*> argv;
      for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
  }

  // True (and `status` set) once the program has ended.
  bool Ended(int& status, bool wait) {
    // With wait false, WNOHANG makes waitpid return at once with 0 while the program runs. A
    // stopped program is not reported, so only its real end counts.
    return waitpid(pid_, &status, wait ? 0 : WNOHANG) == pid_;
  }
  void Signal(int signal) { kill(pid_, signal); }

  ProgramResult Result(int status) {
    ProgramResult result;
    if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.end_signal = WTERMSIG(status);
    // The descriptors are closed and the files are read by name, so Result must be called once,
    // after the program has ended.
    close(out_fd_);
    close(err_fd_);
    result.out = ReadAll(out_name_);
    result.err = ReadAll(err_name_);
    unlink(out_name_);
    unlink(err_name_);
    return result;
  }

 private:
  char out_name_[32] = "/tmp/orvtest-out-XXXXXX";
  char err_name_[32] = "/tmp/orvtest-err-XXXXXX";
  int out_fd_ = -1;
  int err_fd_ = -1;
  pid_t pid_ = -1;
};

}  // namespace

ProgramResult RunProgram(const std::vector<std::string>& arguments) {
  Child child(arguments);
  int status = 0;
  child.Ended(status, true);
  return child.Result(status);
}

ProgramResult RunProgramOnTerminal(const std::vector<std::string>& arguments,
                                   const std::vector<std::string>& typed_lines) {
  // The lines wait in the terminal's input, one for each read of a line.
  const int terminal = posix_openpt(O_RDWR | O_NOCTTY);
  // The terminal's slave side is opened with O_NOCTTY so that the test process does not take it as
  // its controlling terminal.
  const int input = terminal >= 0 && grantpt(terminal) == 0 && unlockpt(terminal) == 0
                        ? open(ptsname(terminal), O_RDWR | O_NOCTTY)
                        : -1;
  std::string typed;
  for (const std::string& line : typed_lines) typed += line + "\n";
  ProgramResult result;
  // If any terminal step fails, or the lines cannot all be written, the program never runs and the
  // result keeps exit_status -1 and empty output.
  if (input >= 0 && write(terminal, typed.data(), typed.size()) == static_cast<ssize_t>(typed.size())) {
    Child child(arguments, nullptr, input);
    int status = 0;
    child.Ended(status, true);
    result = child.Result(status);
  }
  if (input >= 0) close(input);
  if (terminal >= 0) close(terminal);
  return result;
}

ProgramResult RunProgramAs(const OtherUser& user, const std::vector<std::string>& arguments) {
  Child child(arguments, &user);
  int status = 0;
  child.Ended(status, true);
  return child.Result(status);
}

ProgramResult RunProgramAndSignal(const std::vector<std::string>& arguments, int signal,
                                  const std::function<bool()>& ready) {
  Child child(arguments);
  int status = 0;
  // If the program ends before ready() holds, the loop stops with the status Ended already stored,
  // and no signal is sent.
  while (!child.Ended(status, false)) {
    if (ready()) {
      child.Signal(signal);
      child.Ended(status, true);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return child.Result(status);
}

ProgramResult RunProgramStoppedWhile(const std::vector<std::string>& arguments,
                                     const std::function<bool()>& ready,
                                     const std::function<void()>& while_stopped, bool& stopped) {
  Child child(arguments);
  int status = 0;
  stopped = false;
  while (!child.Ended(status, false)) {
    if (ready()) {
      // waitpid without WUNTRACED never reports the stop, so the blocking wait after SIGCONT
      // returns only when the program really ends.
      child.Signal(SIGSTOP);
      stopped = true;
      while_stopped();
      child.Signal(SIGCONT);
      child.Ended(status, true);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return child.Result(status);
}

}  // namespace orvtest
