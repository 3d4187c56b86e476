#include "ui/console/terminal_question.h"

#include <algorithm>
#include <cctype>
#include <istream>
#include <ostream>

namespace {

std::string Trimmed(const std::string& line) {
  const auto first = line.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  return line.substr(first, line.find_last_not_of(" \t\r") - first + 1);
}

const AnswerButton* ButtonFor(const std::vector<AnswerButton>& buttons, const std::string& typed) {
  if (typed.size() != 1) return nullptr;
  const char key = static_cast<char>(std::tolower(static_cast<unsigned char>(typed[0])));
  const auto it = std::find_if(buttons.begin(), buttons.end(),
                               [key](const AnswerButton& b) { return b.key == key; });
  return it == buttons.end() ? nullptr : &*it;
}

std::string Choices(const std::vector<AnswerButton>& buttons) {
  std::string text;
  for (const AnswerButton& button : buttons) {
    if (!text.empty()) text += "  ";
    text.append("[").append(1, button.key).append("] ").append(button.label);
  }
  return text;
}

std::string LabelOf(const std::vector<AnswerButton>& buttons, int answer) {
  for (const AnswerButton& button : buttons) {
    if (button.answer == answer) return button.label;
  }
  return std::to_string(answer);
}

int Unattended(ConsoleStreams& streams, const std::vector<AnswerButton>& buttons, int answer) {
  streams.out << "-> " << LabelOf(buttons, answer) << " (自動応答)\n" << std::flush;
  return answer;
}

}  // namespace

bool ReadTerminalLine(ConsoleStreams& streams, const std::string& prompt, std::string& line) {
  if (!streams.in_is_terminal) return false;
  streams.out << prompt << std::flush;
  if (!std::getline(streams.in, line)) {
    streams.out << "\n";
    return false;
  }
  line = Trimmed(line);
  return true;
}

int AskOnTerminal(ConsoleStreams& streams, const std::vector<AnswerButton>& buttons,
                  int unattended_answer) {
  const std::string prompt = Choices(buttons) + " > ";
  std::string line;
  while (ReadTerminalLine(streams, prompt, line)) {
    if (const AnswerButton* button = ButtonFor(buttons, line)) return button->answer;
  }
  return Unattended(streams, buttons, unattended_answer);
}
