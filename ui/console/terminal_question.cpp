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

// The index of the button whose key was typed; buttons.size() for none.
std::size_t ButtonFor(const std::vector<ButtonKey>& buttons, const std::string& typed) {
  if (typed.size() != 1) return buttons.size();
  const char key = static_cast<char>(std::tolower(static_cast<unsigned char>(typed[0])));
  const auto it = std::find_if(buttons.begin(), buttons.end(),
                               [key](const ButtonKey& b) { return b.key == key; });
  return static_cast<std::size_t>(it - buttons.begin());
}

std::string Choices(const std::vector<ButtonKey>& buttons) {
  std::string text;
  for (const ButtonKey& button : buttons) {
    if (!text.empty()) text += "  ";
    text.append("[").append(1, button.key).append("] ").append(button.label);
  }
  return text;
}

std::size_t Unattended(ConsoleStreams& streams, const std::vector<ButtonKey>& buttons,
                       std::size_t unattended) {
  streams.out << "-> " << buttons[unattended].label << " (自動応答)\n" << std::flush;
  return unattended;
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

std::size_t ChooseOnTerminal(ConsoleStreams& streams, const std::vector<ButtonKey>& buttons,
                             std::size_t unattended) {
  const std::string prompt = Choices(buttons) + " > ";
  std::string line;
  while (ReadTerminalLine(streams, prompt, line)) {
    const std::size_t chosen = ButtonFor(buttons, line);
    if (chosen < buttons.size()) return chosen;
  }
  return Unattended(streams, buttons, unattended);
}
