#include "support/run_program.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "support/scratch_dir.h"

namespace orvtest {

ProgramResult RunProgram(const std::vector<std::string>& arguments) {
  char out_name[] = "/tmp/orvtest-out-XXXXXX";
  char err_name[] = "/tmp/orvtest-err-XXXXXX";
  const int out_fd = mkstemp(out_name);
  const int err_fd = mkstemp(err_name);
  ProgramResult result;
  const pid_t child = fork();
  if (child == 0) {
    const int null_fd = open("/dev/null", O_RDONLY);
    dup2(null_fd, 0);
    dup2(out_fd, 1);
    dup2(err_fd, 2);
    std::vector<char*> argv;
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
  close(out_fd);
  close(err_fd);
  result.out = ReadAll(out_name);
  result.err = ReadAll(err_name);
  unlink(out_name);
  unlink(err_name);
  return result;
}

}  // namespace orvtest
