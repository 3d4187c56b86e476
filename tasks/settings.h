#pragma once
// The program's folders and its own settings (Data/Orvandel.ini, section
// Orvandel).
//
// The home folder is $ORVANDEL_HOME when set, else
// $XDG_DATA_HOME/orvandel (~/.local/share/orvandel). Below it: Task (task
// files), Logs (logs and crash reports), Temp (default working folder) and
// Data (the settings file).

#include <cstdint>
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

// The working folder every run uses for its temporary files.
std::string GetWorkingFolder();
void SetWorkingFolder(const std::string& folder);
// Whether a run may delete what lies in `folder` as its working folder (or
// a folder inside it). Refused: a folder outside the configured working
// folder, and every folder while the working folder is "/", lies in a system
// or program tree, or is the user's home folder, the program's home, task,
// log or data folder, or a folder above one of them (a mistyped TempDir
// must not wipe them). Compared by whole components after symbolic links
// are resolved.
bool MayEmptyAsWorkingFolder(const std::string& folder);
// DeleteLogIfSuccess, read from the file on every call (runs read it at their end).
bool DeleteLogIfSuccess();
// The code page of names in ZIP entries and GZIP headers (AnsiCodePage,
// default 932).
int AnsiCodePageSetting();
// The key that scrambles task passwords (PasswordKey, 16 hexadecimal digits).
std::uint64_t PasswordKey();

// The general settings' OK checks on a working folder the user entered, in
// their order. Returns the warning to show, or an empty text when the folder
// is acceptable; `folder` loses one trailing '/' first.
std::string CheckWorkingFolder(std::string& folder);
// Saves both settings after CheckWorkingFolder passed and makes the folder
// the working folder; false when the settings file could not be written.
bool SaveGeneralSettings(const std::string& working_folder, bool delete_log_if_success);

// Setting Notify (default 1): whether an unattended run that failed, was
// cancelled or skipped files tells the desktop.
bool DesktopNotificationsEnabled();

}  // namespace tasks
