#include "platform/session/terminal.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace plat {
namespace {

int Descriptor(StdStream stream) {
  switch (stream) {
    case StdStream::Input: return STDIN_FILENO;
    case StdStream::Output: return STDOUT_FILENO;
    case StdStream::Error: return STDERR_FILENO;
  }
  return -1;
}

}  // namespace

bool IsTerminal(StdStream stream) { return isatty(Descriptor(stream)) == 1; }

int TerminalColumns(StdStream stream) {
  winsize size{};
  if (ioctl(Descriptor(stream), TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

}  // namespace plat
