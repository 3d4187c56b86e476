/*
 * Reads a whole command-line text into CCommandLine options. SplitCommandLine cuts the text into
 * arguments by Windows quoting rules. ParseCommandLine then treats "/r" and "/p" as run modes and
 * every other argument as KEY=VALUE for ApplyOption. Keys and keyword values match without regard
 * to ASCII case. An unknown key, a bad value or an argument without '=' throws CommandLineError
 * naming that part. JoinCommandLine builds text that splits back into the same arguments.
 */
#include "tasks/command_line.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "platform/imaging/fs_image.h"

namespace tasks {
namespace {

constexpr char kInvalidOption[] = "不正なオプション: ";

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Only ASCII letters are folded; any other byte must match exactly.
bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

[[noreturn]] void Fail(std::string_view what) {
  throw CommandLineError(kInvalidOption + std::string(what));
}

// The index of `value` among `words` (compared without regard to case);
// throws the option's own error for anything else.
int Choose(std::string_view option, std::string_view value,
           std::initializer_list<std::pair<std::string_view, int>> words) {
  for (const auto& [word, number] : words)
    if (EqualsNoCase(value, word)) return number;
  Fail(option);
}

int OnOff(std::string_view option, std::string_view value) {
  return Choose(option, value, {{"on", 1}, {"off", 0}});
}

// "auto" in any case means 0. Otherwise the form is D.DD, packed one digit per nibble: "2.50"
// gives 2<<8 | 5<<4 | 0 = 0x250, and "1.02" gives 0x102. "2.5" or "02.50" fail on their length.
std::uint32_t ParseRevision(std::string_view value) {
  if (EqualsNoCase(value, "auto")) return 0;
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (value.size() != 4 || !digit(value[0]) || value[1] != '.' || !digit(value[2]) || !digit(value[3]))
    Fail("revision");
  const auto revision =
      static_cast<std::int32_t>((value[0] - '0') << 8 | (value[2] - '0') << 4 | (value[3] - '0'));
  // A disc can only be made in a revision the image builder writes.
  const std::vector<std::int32_t> offered = plat::imaging::SupportedUdfRevisions();
  if (std::find(offered.begin(), offered.end(), revision) == offered.end()) Fail("revision");
  return static_cast<std::uint32_t>(revision);
}

bool IsExistingFolder(const std::string& path) {
  std::error_code error;
  // The error_code overload reports a missing or unreadable path as false instead of throwing.
  return !path.empty() && std::filesystem::is_directory(path, error);
}

// A key given twice keeps its last value. image_dir is checked against the file system while
// parsing, so a folder absent at that moment fails the whole command line.
void ApplyOption(CCommandLine& line, std::string_view key, std::string value) {
  if (EqualsNoCase(key, "task")) line.task_name = std::move(value);
  else if (EqualsNoCase(key, "drive")) line.drive = std::move(value);
  else if (EqualsNoCase(key, "erase")) line.erase = Choose("erase", value, {{"quick", 0}, {"full", 1}});
  else if (EqualsNoCase(key, "verify"))
    line.verify = Choose("verify", value, {{"none", 0}, {"quick", 1}, {"full", 2}});
  else if (EqualsNoCase(key, "revision")) line.revision = ParseRevision(value);
  else if (EqualsNoCase(key, "reset_archive")) line.reset_archive = OnOff("reset_archive", value);
  else if (EqualsNoCase(key, "confirm")) line.confirm = OnOff("confirm", value);
  else if (EqualsNoCase(key, "staging")) line.staging = OnOff("staging", value);
  else if (EqualsNoCase(key, "include_acl")) line.include_acl = OnOff("include_acl", value);
  else if (EqualsNoCase(key, "include_stream")) line.include_stream = OnOff("include_stream", value);
  else if (EqualsNoCase(key, "nohardlink")) line.nohardlink = OnOff("nohardlink", value);
  else if (EqualsNoCase(key, "test_mode")) line.test_mode = OnOff("test_mode", value);
  else if (EqualsNoCase(key, "image_dir")) {
    if (!IsExistingFolder(value)) Fail("image_dir");
    line.image_dir = std::move(value);
  } else {
    Fail(key);
  }
}

// Backslashes at `pos`: before a quote, pairs become one backslash and an
// odd one escapes the quote; elsewhere they stand as they are.
void TakeBackslashes(std::string_view text, size_t& pos, std::string& argument) {
  // Example: three backslashes and then a quote give one backslash and a literal quote. Two
  // backslashes and then a quote give one backslash and leave the quote for TakeArgument to open
  // or close quoting.
  size_t count = 0;
  while (pos < text.size() && text[pos] == '\\') ++count, ++pos;
  if (pos < text.size() && text[pos] == '"') {
    argument.append(count / 2, '\\');
    if (count % 2 == 1) {
      argument += '"';
      ++pos;
    }
  } else {
    argument.append(count, '\\');
  }
}

// Starts at a non-blank character. A blank ends the argument only outside quotes, and the quotes
// themselves are dropped, so "a b"c gives a bc. An unclosed quote runs to the end of the text.
std::string TakeArgument(std::string_view text, size_t& pos) {
  std::string argument;
  bool quoted = false;
  while (pos < text.size() && (quoted || !IsBlank(text[pos]))) {
    const char c = text[pos];
    if (c == '\\') {
      TakeBackslashes(text, pos, argument);
    } else if (c == '"') {
      if (quoted && pos + 1 < text.size() && text[pos + 1] == '"') {
        argument += '"';  // "" inside quotes: a literal quote that closes them
        ++pos;
      }
      quoted = !quoted;
      ++pos;
    } else {
      argument += c;
      ++pos;
    }
  }
  return argument;
}

}  // namespace

std::vector<std::string> SplitCommandLine(std::string_view text) {
  std::vector<std::string> arguments;
  size_t pos = 0;
  if (text.empty()) return arguments;
  // The program argument takes no escapes. A quoted one is everything up to the next quote, or to
  // the end when none follows. Any character right after that quote starts the next argument.
  if (text[0] == '"') {
    const size_t close = text.find('"', 1);
    arguments.emplace_back(text.substr(1, close == std::string_view::npos ? close : close - 1));
    pos = close == std::string_view::npos ? text.size() : close + 1;
  } else {
    while (pos < text.size() && !IsBlank(text[pos])) ++pos;
    arguments.emplace_back(text.substr(0, pos));
  }
  for (;;) {
    while (pos < text.size() && IsBlank(text[pos])) ++pos;
    if (pos >= text.size()) break;
    arguments.push_back(TakeArgument(text, pos));
  }
  return arguments;
}

std::string JoinCommandLine(const std::vector<std::string>& arguments) {
  std::string text;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (i > 0) text += ' ';
    // The program is quoted as it stands, which matches SplitCommandLine reading a quoted first
    // argument without escapes.
    if (i == 0) {
      text += '"' + argument + '"';
      continue;
    }
    if (!argument.empty() && argument.find_first_of(" \t\"") == std::string::npos) {
      text += argument;
      continue;
    }
    text += '"';
    size_t backslashes = 0;
    for (char c : argument) {
      if (c == '\\') {
        ++backslashes;
        continue;
      }
      text.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
      backslashes = 0;
      text += c;
    }
    text.append(backslashes * 2, '\\');
    text += '"';
  }
  return text;
}

CCommandLine ParseCommandLine(std::string_view text) {
  CCommandLine line;
  const std::vector<std::string> arguments = SplitCommandLine(text);
  // Index 0 is the program and is never read as an option. If both "/r" and "/p" appear, the later
  // one sets run_mode.
  for (size_t i = 1; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (EqualsNoCase(argument, "/r")) {
      line.run_mode = CCommandLine::RunAndExit;
      continue;
    }
    if (EqualsNoCase(argument, "/p")) {
      line.run_mode = CCommandLine::OpenAndWait;
      continue;
    }
    const size_t equals = argument.find('=');
    if (argument.empty() || equals == std::string::npos) Fail(argument);
    std::string value = argument.substr(equals + 1);
    // A value still wrapped in quotes after splitting, as when the quotes were escaped, loses one
    // outer pair.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
      value = value.substr(1, value.size() - 2);
    ApplyOption(line, std::string_view(argument).substr(0, equals), std::move(value));
  }
  return line;
}

bool ResetsArchive(const CCommandLine* command_line, std::int32_t task_value) {
  // A command line that sets reset_archive, even to off, overrides the task. A null command line
  // or an unset option falls back to the task value.
  if (command_line && command_line->reset_archive) return *command_line->reset_archive != 0;
  return task_value != 0;
}

}  // namespace tasks
