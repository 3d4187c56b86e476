#pragma once
// A question with a few buttons asked on the terminal: the user types a
// button's key and Enter. Without a person at the terminal (input is not a
// terminal, or it closed) the question gets its unattended answer, and the
// output says so.

#include <string>
#include <vector>

#include "ui/console/console_streams.h"

struct AnswerButton {
  char key;
  std::string label;
  int answer;
};

// Prints `prompt` and reads the line the user types, without its blanks at
// either end. False when nobody can answer.
bool ReadTerminalLine(ConsoleStreams& streams, const std::string& prompt, std::string& line);

int AskOnTerminal(ConsoleStreams& streams, const std::vector<AnswerButton>& buttons,
                  int unattended_answer);
