#pragma once
// Whether the program talks to a person: the console front end asks its
// questions on a terminal and answers them itself when there is none (a run
// started by cron or a systemd timer).

#include <string>

namespace plat {

enum class StdStream { Input, Output, Error };

bool IsTerminal(StdStream stream);
// Width of the terminal behind `stream` in columns; 0 when it is not a
// terminal or does not say.
int TerminalColumns(StdStream stream);

// Reads one line from the terminal with echo off, after printing `prompt`
// on standard error; false when standard input is not a terminal or ends.
// The line end is not part of the text.
bool ReadSecretLine(const std::string& prompt, std::string& line);

}  // namespace plat
