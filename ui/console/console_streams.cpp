#include "ui/console/console_streams.h"

#include <iostream>

#include "platform/session/terminal.h"

ConsoleStreams ConsoleStreams::Standard() {
  return {std::cerr, plat::IsTerminal(plat::StdStream::Error), std::cin,
          plat::IsTerminal(plat::StdStream::Input), plat::TerminalColumns(plat::StdStream::Error)};
}
