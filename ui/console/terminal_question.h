#pragma once
// A question with a few buttons asked on the terminal: the user types a
// button's key and Enter. Without a person at the terminal (input is not a
// terminal, or it closed) the question gets its unattended answer, and the
// output says so.

#include <cstddef>
#include <string>
#include <vector>

#include "ui/console/console_streams.h"

// What a button shows: the key to type and its label.
struct ButtonKey {
  char key;
  std::string label;
};

// A button and what choosing it answers (an Answer, or a choice of one
// question's own).
template <typename Choice>
struct AnswerButton {
  char key;
  std::string label;
  Choice answer;
};

// Prints `prompt` and reads the line the user types, without its blanks at
// either end. False when nobody can answer.
bool ReadTerminalLine(ConsoleStreams& streams, const std::string& prompt, std::string& line);

// Asks until a button's key is typed and gives the button's index, or
// `unattended` (an index into `buttons`) when nobody can answer.
std::size_t ChooseOnTerminal(ConsoleStreams& streams, const std::vector<ButtonKey>& buttons,
                             std::size_t unattended);

// The answer of the button chosen; `unattended_answer`, which must be one of
// the buttons' answers, when nobody can answer.
template <typename Choice>
Choice AskOnTerminal(ConsoleStreams& streams, const std::vector<AnswerButton<Choice>>& buttons,
                     Choice unattended_answer) {
  std::vector<ButtonKey> keys;
  std::size_t unattended = 0;
  for (const AnswerButton<Choice>& button : buttons) {
    if (button.answer == unattended_answer) unattended = keys.size();
    keys.push_back({button.key, button.label});
  }
  return buttons[ChooseOnTerminal(streams, keys, unattended)].answer;
}
