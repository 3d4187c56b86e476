#pragma once
// The desktop's launcher entry for Orvandel: a .desktop file in
// $XDG_DATA_HOME/applications whose actions start one task each, the Linux
// counterpart of a taskbar jump list.

#include <string>
#include <string_view>
#include <vector>

namespace plat {

struct LauncherAction {
  std::string title;
  std::vector<std::string> arguments;  // passed to the program as they stand
};

// A value escaped for a Desktop Entry file (backslash, newline, tab, CR, a
// leading blank).
std::string EscapeDesktopValue(std::string_view value);
// One argument of an Exec key: quoted when it holds a reserved character,
// with `"`, `` ` ``, `$` and `\` escaped inside the quotes and `%` doubled.
std::string QuoteExecArgument(std::string_view argument);

// The whole file: the program's entry plus one action per element.
std::string BuildDesktopFile(const std::string& program, const std::vector<LauncherAction>& actions);

// Path of the launcher file ($XDG_DATA_HOME or ~/.local/share, then
// applications/orvandel.desktop).
std::string LauncherFilePath();
// The running program's own path.
std::string CurrentProgramPath();
// `name` in the running program's folder (the programs are installed side by
// side); `name` alone when the running program's path is unknown.
std::string ProgramBeside(std::string_view name);
// The program the launcher starts: "orvandel" in the running program's
// folder, whichever of the programs installed there writes the launcher.
inline constexpr char kLauncherProgram[] = "orvandel";
std::string LauncherProgramPath();
// Writes the launcher file (creating its folder); false when it could not.
bool WriteLauncherFile(const std::vector<LauncherAction>& actions);

}  // namespace plat
