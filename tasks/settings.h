#pragma once
// The program's folders and its own settings (Data/Orvandel.ini, section
// Orvandel).
//
// The home folder is $ORVANDEL_HOME when set, else
// $XDG_DATA_HOME/orvandel (~/.local/share/orvandel). Below it: Task (task
// files), Logs (logs and crash reports), Temp (default working folder) and
// Data (the settings file).

#include <cstdint>
#include <optional>
#include <string>

namespace tasks {

struct ProgramFolders {
  std::string home;
  std::string task;
  std::string logs;
  std::string temp;
  std::string data;
  std::string settings_file;
};

// Folders as the environment names them; nothing is created.
ProgramFolders ResolveProgramFolders();

// Fixes the folders for this process, creates the four folders (failures are
// ignored: a read-only home still starts), reads TempDir into the working
// folder and applies AnsiCodePage.
void InitializeSettings(const ProgramFolders& folders);
const ProgramFolders& Folders();

// A text setting of section Orvandel, or `fallback` when the file or key is
// missing. Read from the file on every call, so a change made by another copy
// of the program counts at once.
std::string SettingText(const char* key, const std::string& fallback);

// The working folder every run uses for its temporary files.
std::string GetWorkingFolder();
void SetWorkingFolder(const std::string& folder);
// DeleteLogIfSuccess, read from the file on every call (runs read it at their end).
bool DeleteLogIfSuccess();
// The code page of names in ZIP entries and GZIP headers (AnsiCodePage,
// default 932).
int AnsiCodePageSetting();
// The key that scrambles task passwords, from the setting PasswordKey: 16
// hexadecimal digits, or 8 pairs of them separated by blanks
// ("00 11 22 33 44 55 66 77"); the built-in key when the setting is absent
// or empty. Anything else is the user's own key mistyped: nullopt, with
// `problem` set to the message that says so -- a password is never
// scrambled or unscrambled with a key the user did not give, since
// correcting the key later would make every such password fail.
std::optional<std::uint64_t> PasswordKey(std::string& problem);

// A working folder the program took over (an empty folder the user chose,
// or the default Temp at its first run) carries this mark, an empty file. Runs make
// their own folders inside it and never delete anything they did not make.
inline constexpr char kWorkingFolderMark[] = ".orvandel-working-folder";

// The working folder's refusal when the typed folder is not there (or its
// parent cannot be searched): unlike an empty field, something was entered.
inline constexpr char kWorkingFolderMissing[] = "指定した作業フォルダが存在しないか、アクセスできません。";

// The working-folder checks, in their order, for the general settings' OK
// and for every run: it exists, is a folder, is writable, is empty or the
// program's own (marked, or the default Temp), and lies neither in a system nor in a program tree.
// Returns the warning to show, or an empty text when the folder is
// acceptable; `folder` loses one trailing '/' first.
std::string CheckWorkingFolder(std::string& folder);
// A run's claim on the working folder: CheckWorkingFolder, then the mark.
// Returns the warning that refuses the run, or an empty text.
std::string TakeWorkingFolder(const std::string& folder);
// Saves both settings after CheckWorkingFolder passed, makes the folder the
// working folder and marks it; false when a file could not be written.
bool SaveGeneralSettings(const std::string& working_folder, bool delete_log_if_success);

// Setting Notify (default 1): whether an unattended run that failed, was
// cancelled or skipped files tells the desktop.
bool DesktopNotificationsEnabled();

}  // namespace tasks
