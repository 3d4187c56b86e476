#pragma once
// Where the console front end writes and reads, and whether a person sits at
// either end.

#include <iosfwd>

struct ConsoleStreams {
  std::ostream& out;
  bool out_is_terminal;
  std::istream& in;
  bool in_is_terminal;
  int columns;  // width of the output terminal; 0 when unknown

  // stderr and stdin as the process has them.
  static ConsoleStreams Standard();
};
