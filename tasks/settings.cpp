#include "tasks/settings.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/base/atomic_file.h"
#include "platform/profile/profile.h"
#include "platform/text/encoding.h"
#include "tasks/backup_task.h"

namespace tasks {
namespace {

namespace fs = std::filesystem;

constexpr char kSection[] = "Orvandel";
constexpr std::uint64_t kDefaultPasswordKey = 0x5A37C2910E6BF438ull;

// Folders of the operating system itself, the counterpart of the Windows
// folder, and of installed programs, the counterpart of Program Files.
constexpr const char* kSystemTrees[] = {"/bin", "/boot", "/dev",  "/etc",  "/lib",  "/lib32",
                                        "/lib64", "/libx32", "/proc", "/run", "/sbin", "/sys"};
constexpr const char* kProgramTrees[] = {"/usr", "/opt"};

// Settings have always been read up to this many UTF-16 units; a longer
// value is cut, never inside a character.
constexpr size_t kLongestSettingUnits = 1023;

std::int32_t SettingNumber(const char* key, std::int32_t fallback) {
  return plat::ProfileFile::Load(Folders().settings_file).Number(kSection, key, fallback);
}

struct State {
  std::mutex lock;
  ProgramFolders folders;
  std::string working_folder;
};

State& TheState() {
  static State state;
  return state;
}

std::string EnvOr(const char* name, const std::string& fallback) {
  const char* value = std::getenv(name);
  return value && *value ? std::string(value) : fallback;
}

// Whether `path` is `tree` or lies below it, by whole components, so
// /usrlocal does not lie in /usr. Both paths are taken as written.
bool IsSameOrBelow(const fs::path& path, const fs::path& tree) {
  auto p = path.begin();
  for (auto t = tree.begin(); t != tree.end(); ++t, ++p)
    if (p == path.end() || *p != *t) return false;
  return true;
}

// The same after symlinks in `tree` are resolved, so /usr/../home does not
// match /usr. `path` must be resolved already.
bool IsInside(const fs::path& path, const char* tree) {
  std::error_code error;
  const fs::path resolved_tree = fs::weakly_canonical(tree, error);
  return !error && IsSameOrBelow(path, resolved_tree);
}

template <size_t N>
bool IsInsideAny(const fs::path& path, const char* const (&trees)[N]) {
  for (const char* tree : trees)
    if (IsInside(path, tree)) return true;
  return false;
}

// Whether `folder` carries the mark of a working folder the program made
// or took over (a regular file, never a link to one).
bool IsMarkedWorkingFolder(const std::string& folder) {
  std::error_code error;
  return fs::is_regular_file(fs::symlink_status(folder + "/" + kWorkingFolderMark, error));
}

// The mark, or the default working folder: that one is the program's own
// by its place (a crashed run of an older version may have left files).
bool IsProgramsOwn(const std::string& folder) {
  std::error_code error;
  return IsMarkedWorkingFolder(folder) || fs::equivalent(folder, Folders().temp, error);
}

bool Mark(const std::string& folder) {
  if (IsMarkedWorkingFolder(folder)) return true;
  return plat::ReplaceFileContents(folder + "/" + kWorkingFolderMark, {});
}

// "0123456789ABCDEF" or "01 23 45 67 89 AB CD EF" (blanks or tabs between
// the pairs); nullopt for any other text.
std::optional<std::uint64_t> ParsePasswordKey(std::string_view text) {
  std::vector<std::string_view> groups;
  for (size_t start = 0; start < text.size(); start = text.find_first_not_of(" \t", start)) {
    const size_t end = std::min(text.find_first_of(" \t", start), text.size());
    groups.push_back(text.substr(start, end - start));
    start = end;
  }
  const auto has_size = [](size_t size) {
    return [size](std::string_view group) { return group.size() == size; };
  };
  const bool shaped = (groups.size() == 1 && has_size(16)(groups[0])) ||
                      (groups.size() == 8 && std::all_of(groups.begin(), groups.end(), has_size(2)));
  std::string digits;
  for (std::string_view group : groups) digits += group;
  if (!shaped || digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return std::nullopt;
  return (static_cast<std::uint64_t>(ParseHex32(digits.substr(0, 8))) << 32) | ParseHex32(digits.substr(8));
}

}  // namespace

ProgramFolders ResolveProgramFolders() {
  const std::string data_home = EnvOr("XDG_DATA_HOME", EnvOr("HOME", "/tmp") + "/.local/share");
  ProgramFolders folders;
  folders.home = EnvOr("ORVANDEL_HOME", data_home + "/orvandel");
  while (folders.home.size() > 1 && folders.home.back() == '/') folders.home.pop_back();
  folders.task = folders.home + "/Task";
  folders.logs = folders.home + "/Logs";
  folders.temp = folders.home + "/Temp";
  folders.data = folders.home + "/Data";
  folders.settings_file = folders.data + "/Orvandel.ini";
  return folders;
}

void InitializeSettings(const ProgramFolders& folders) {
  std::error_code ignored;
  fs::create_directories(folders.home, ignored);
  for (const std::string* folder : {&folders.task, &folders.logs, &folders.temp, &folders.data})
    fs::create_directory(*folder, ignored);
  State& state = TheState();
  std::lock_guard guard(state.lock);
  state.folders = folders;
  state.working_folder = SettingText("TempDir", folders.temp);
  plat::SetAnsiCodePage(SettingNumber("AnsiCodePage", plat::kCodePageShiftJis));
}

std::string SettingText(const char* key, const std::string& fallback) {
  return plat::CutToUtf16Units(plat::ProfileFile::Load(Folders().settings_file).Text(kSection, key, fallback),
                               kLongestSettingUnits);
}

const ProgramFolders& Folders() { return TheState().folders; }

std::string GetWorkingFolder() {
  State& state = TheState();
  std::lock_guard guard(state.lock);
  return state.working_folder;
}

void SetWorkingFolder(const std::string& folder) {
  State& state = TheState();
  std::lock_guard guard(state.lock);
  state.working_folder = folder;
}

bool DeleteLogIfSuccess() {
  return SettingNumber("DeleteLogIfSuccess", 0) != 0;
}

bool DesktopNotificationsEnabled() {
  return SettingNumber("Notify", 1) != 0;
}

int AnsiCodePageSetting() {
  return SettingNumber("AnsiCodePage", plat::kCodePageShiftJis);
}

std::optional<std::uint64_t> PasswordKey(std::string& problem) {
  const std::string text = SettingText("PasswordKey", "");
  if (text.empty()) return kDefaultPasswordKey;
  const std::optional<std::uint64_t> key = ParsePasswordKey(text);
  if (!key)
    problem = "パスワードキーの設定が不正です (PasswordKey in " + Folders().settings_file +
              " is neither 16 hexadecimal digits nor 8 pairs of them separated by blanks; no task "
              "password is scrambled or unscrambled with another key): PasswordKey=" +
              plat::EscapeControlCharacters(text);
  return key;
}

std::string CheckWorkingFolder(std::string& folder) {
  if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  std::error_code error;
  const fs::file_status status = folder.empty() ? fs::file_status() : fs::status(folder, error);
  if (folder.empty()) return "作業フォルダが入力されていません。";
  if (!fs::exists(status)) return kWorkingFolderMissing;
  if (!fs::is_directory(status)) return "作業フォルダがフォルダではありません。";
  // A folder its owner may not write to is what a read-only (system)
  // folder is elsewhere; runs could not use it anyway.
  if ((status.permissions() & fs::perms::owner_write) == fs::perms::none)
    return "システムフォルダに作業フォルダを指定できません。";
  // Runs delete only what they made themselves, but a folder that holds
  // other files is not taken over: it is somebody's data.
  if ((!fs::is_empty(folder, error) || error) && !IsProgramsOwn(folder))
    return "作業フォルダが空ではありません。";
  const fs::path resolved = fs::weakly_canonical(folder, error);
  if (resolved == "/" || IsInsideAny(resolved, kSystemTrees))
    return "作業フォルダをWindowsフォルダの下に指定できません。";
  if (IsInsideAny(resolved, kProgramTrees))
    return "作業フォルダをProgram Filesフォルダの下に指定できません。";
  return {};
}

bool SaveGeneralSettings(const std::string& working_folder, bool delete_log_if_success) {
  const std::string& file = Folders().settings_file;
  plat::ProfileFile settings = plat::ProfileFile::Load(file);
  settings.Set(kSection, "TempDir", working_folder);
  settings.Set(kSection, "DeleteLogIfSuccess", delete_log_if_success ? "1" : "0");
  SetWorkingFolder(working_folder);
  return settings.Save(file) && Mark(working_folder);
}

std::string TakeWorkingFolder(const std::string& folder) {
  std::string checked = folder;
  std::string refusal = CheckWorkingFolder(checked);
  if (refusal.empty() && !Mark(checked)) refusal = "作業フォルダに書き込めません。";
  return refusal;
}

}  // namespace tasks
