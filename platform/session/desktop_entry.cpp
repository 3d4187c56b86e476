/*
 * Builds the launcher's Desktop Entry text and writes it into the user's applications folder. Each
 * Exec value is quoted as an argument first and escaped for the file's string syntax second. Each
 * action gets an id (task1, task2, …) that is listed in the Actions key and heads its own section.
 * WriteLauncherFile creates the folders, builds the text for the program beside the running one
 * and replaces the file's contents.
 */
#include "platform/session/desktop_entry.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/base/atomic_file.h"
#include "platform/text/path_text.h"

namespace plat {
namespace {

// Any of these characters puts the whole argument in double quotes.
constexpr std::string_view kReservedInExec = " \t\n\"'\\><~|&;$*?#()`";

void CreateFolders(const std::string& folder) {
  // Starting at index 1 skips an absolute path's leading slash, so no mkdir runs on an empty
  // prefix; the final pass uses npos, and substr then yields the whole path. For "/a/b" the calls
  // are mkdir("/a"), then mkdir("/a/b"); failures such as EEXIST are ignored.
  for (size_t slash = folder.find('/', 1); ; slash = folder.find('/', slash + 1)) {
    ::mkdir(folder.substr(0, slash).c_str(), 0700);
    if (slash == std::string::npos) break;
  }
}

}  // namespace

std::string EscapeDesktopValue(std::string_view value) {
  std::string out;
  for (size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      // Only a leading blank needs the \s form; blanks further in are kept as they are.
      case ' ': out += i == 0 ? "\\s" : " "; break;
      default: out += c;
    }
  }
  return out;
}

std::string QuoteExecArgument(std::string_view argument) {
  std::string body;
  // An empty argument is quoted so it stays an argument ("") instead of vanishing.
  bool needs_quotes = argument.empty();
  for (char c : argument) {
    if (kReservedInExec.find(c) != std::string_view::npos) needs_quotes = true;
    // All four are reserved as well, so this backslash only ever appears inside quotes.
    if (c == '"' || c == '`' || c == '$' || c == '\\') body += '\\';
    // A single % would start a field code; "50%" becomes 50%% and stays unquoted, since % is not
    // reserved.
    if (c == '%') body += '%';
    body += c;
  }
  if (!needs_quotes) return body;
  return "\"" + body + "\"";
}

std::string BuildDesktopFile(const std::string& program, const std::vector<LauncherAction>& actions) {
  std::string file =
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Name=Orvandel\n"
      "Comment=Backup tasks\n"
      "Exec=" + EscapeDesktopValue(QuoteExecArgument(program)) + "\n"
      "Icon=orvandel\n"
      "Terminal=false\n"
      "Categories=Utility;Archiving;\n";
  std::string ids;
  std::string sections;
  for (size_t i = 0; i < actions.size(); ++i) {
    // Ids start at 1: the first action is task1.
    const std::string id = "task" + std::to_string(i + 1);
    ids += id + ";";
    std::string exec = QuoteExecArgument(program);
    // Appended, not "literal" + string: g++ 12 at -O3 warns -Wrestrict on that.
    for (const std::string& argument : actions[i].arguments) {
      exec.append(" ").append(QuoteExecArgument(argument));
    }
    sections += "\n[Desktop Action " + id + "]\n";
    sections += "Name=" + EscapeDesktopValue(actions[i].title) + "\n";
    sections += "Exec=" + EscapeDesktopValue(exec) + "\n";
  }
  file += "Actions=" + ids + "\n";
  return file + sections;
}

std::string LauncherFilePath() {
  std::string base;
  // A relative XDG_DATA_HOME is ignored in favour of HOME.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') base = xdg;
  else if (const char* home = std::getenv("HOME"); home && *home) base = std::string(home) + "/.local/share";
  else base = "/tmp";
  return base + "/applications/orvandel.desktop";
}

std::string CurrentProgramPath() {
  char path[4096];
  // readlink writes no terminating NUL, so the string is built from the returned length; a failure
  // (or an empty result) gives the bare name.
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string("orvandel");
}

std::string ProgramBeside(std::string_view name) {
  const std::string running = CurrentProgramPath();
  return std::string(FolderPart(running)).append(name);
}

std::string LauncherProgramPath() { return ProgramBeside(kLauncherProgram); }

bool WriteLauncherFile(const std::vector<LauncherAction>& actions) {
  const std::string path = LauncherFilePath();
  // The folder must exist before the file can be written into it.
  CreateFolders(ParentFolder(path));
  return ReplaceFileContents(path, BuildDesktopFile(LauncherProgramPath(), actions));
}

}  // namespace plat
