/*
 * Moves a backup task between its in-memory BackupTask and a sectioned key/value profile file, and
 * holds the small text helpers that storing and summaries use. LoadTask reads every key through
 * TaskReader, where a missing key becomes an empty text or zero. SaveTask loads the existing file
 * first and overwrites only the keys whose field group the caller asked for, so other keys keep
 * what is on disk. Lists are stored as separator-joined text, 64-bit sizes as two 8-digit
 * hexadecimal halves, and attribute masks as 8 hexadecimal digits.
 */
#include "tasks/backup_task.h"

#include <cstdio>

#include "platform/profile/profile.h"

namespace tasks {
namespace {

// Numbers are read through a buffer of 1024 UTF-16 units, as the task
// format has always read them. Texts and lists are read whole: a cut list
// would leave its last folders out of every backup, and the next save would
// make the cut permanent.
constexpr size_t kNumberBuffer = 1024;

// Holds a reference to the loaded file, so the file must outlive the reader, as it does inside
// LoadTask.
class TaskReader {
 public:
  explicit TaskReader(const plat::ProfileFile& file) : file_(file) {}

  std::string Text(const char* section, const char* key) const {
    const std::string* value = file_.Find(section, key);
    return value ? *value : std::string();
  }
  std::int32_t Int(const char* section, const char* key) const {
    const std::string* value = file_.Find(section, key);
    return value ? plat::ParseProfileInt(*value) : 0;
  }
  std::uint32_t Hex(const char* section, const char* key) const {
    const std::string* value = file_.Find(section, key);
    // The value is cut to kNumberBuffer - 1 UTF-16 units before ParseHex32 reads it; a missing key
    // parses as "0", giving 0.
    return ParseHex32(value ? plat::CutToUtf16Units(*value, kNumberBuffer - 1) : "0");
  }
  // Both halves come from the Include section. Example: high "00000001" and low "00000010" give
  // 0x100000010 = 4294967312, and two halves of ffffffff give -1 after the cast, which is what
  // SaveTask writes for -1.
  std::int64_t Size(const char* low_key, const char* high_key) const {
    const std::uint64_t high = Hex("Include", high_key);
    return static_cast<std::int64_t>((high << 32) | Hex("Include", low_key));
  }

 private:
  const plat::ProfileFile& file_;
};

std::string Hex8(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%08x", value);
  return text;
}

// The size is split for the two hexadecimal keys; High32 shifts the unsigned value, so a negative
// size splits without sign extension.
std::uint32_t Low32(std::int64_t value) { return static_cast<std::uint32_t>(value); }
std::uint32_t High32(std::int64_t value) {
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(value) >> 32);
}

}  // namespace

// These defaults differ from the struct's zero initializers. LoadTask does not apply them: a key
// missing from a file reads as 0.
BackupTask NewTaskDefaults() {
  BackupTask task;
  task.ExcludeAttributes = kSystemAttribute;
  task.IncludeAttributes = kAllAttributes;
  return task;
}

bool LoadTask(const std::string& path, BackupTask& task) {
  const plat::ProfileFile file = plat::ProfileFile::Load(path);
  if (!file.exists()) return false;
  const TaskReader in(file);
  task.Name = in.Text("Task", "Name");
  task.Description = in.Text("Task", "Description");
  task.Source = SplitList(in.Text("Task", "Source"));
  task.Destination = in.Text("Task", "Destination");
  task.LastBackup = in.Text("Task", "LastBackup");
  task.LastBackupEnd = in.Text("Task", "LastBackupEnd");
  task.Type = in.Int("Task", "Type");
  task.Encryption = in.Int("Task", "Encryption");
  task.Password = in.Text("Task", "Password");
  task.SaveGeneration = in.Int("Task", "SaveGeneration");
  task.Generations = SplitList(in.Text("Task", "Generations"));
  task.ExcludeExtensions = SplitList(in.Text("Exclude", "Extension"));
  task.ExcludeDirectories = SplitList(in.Text("Exclude", "Directory"));
  task.ExcludePaths = SplitList(in.Text("Exclude", "Path"));
  task.ExcludeAttributes = in.Hex("Exclude", "FileAttributes");
  task.MinimumSize = in.Size("MinimumLow", "MinimumHigh");
  task.MaximumSize = in.Size("MaximumLow", "MaximumHigh");
  task.IncludeAttributes = in.Hex("Include", "FileAttributes");
  task.ModifiedOnly = in.Hex("Include", "ModifiedOnly") != 0;
  task.LastGeneration = in.Text("Mirror", "LastGeneration");
  task.NoHardLink = in.Int("Options", "NoHardLink");
  task.IncludeACLs = in.Int("Options", "IncludeACLs");
  task.IncludeStreams = in.Int("Options", "IncludeStreams");
  task.ResetArchiveAttr = in.Int("Options", "ResetArchiveAttr");
  return true;
}

// Loading first keeps keys outside the requested groups, and keys this code never writes, as they
// are on disk. Only a full save goes on when the file does not exist.
bool SaveTask(const std::string& path, const BackupTask& task, unsigned fields) {
  plat::ProfileFile file = plat::ProfileFile::Load(path);
  // A task deleted meanwhile is not brought back as a file of a few keys.
  if (fields != kAllFields && !file.exists()) return false;
  // Writes a key only when its group bit is in `fields`. kDefinition is every bit but kRunFields
  // and kPasswordField, so kAllFields writes every key, kRunFields alone writes just the four run
  // keys, and kRunFields | kPasswordField adds the password but no definition key.
  const auto set = [&file, fields](unsigned group, const char* section, const char* key,
                                   const std::string& value) {
    if (fields & group) file.Set(section, key, value);
  };
  // Keys that no save but a whole one writes.
  constexpr unsigned kDefinition = ~(kRunFields | kPasswordField);
  set(kDefinition, "Task", "Name", task.Name);
  set(kDefinition, "Task", "Description", task.Description);
  set(kDefinition, "Task", "Source", JoinList(task.Source));
  set(kDefinition, "Task", "Destination", task.Destination);
  set(kRunFields, "Task", "LastBackup", task.LastBackup);
  set(kRunFields, "Task", "LastBackupEnd", task.LastBackupEnd);
  set(kDefinition, "Task", "Type", std::to_string(task.Type));
  set(kDefinition, "Task", "Encryption", std::to_string(task.Encryption));
  set(kPasswordField, "Task", "Password", task.Password);
  set(kDefinition, "Task", "SaveGeneration", std::to_string(task.SaveGeneration));
  set(kRunFields, "Task", "Generations", JoinList(task.Generations));
  set(kDefinition, "Exclude", "Extension", JoinList(task.ExcludeExtensions));
  set(kDefinition, "Exclude", "Directory", JoinList(task.ExcludeDirectories));
  set(kDefinition, "Exclude", "Path", JoinList(task.ExcludePaths));
  set(kDefinition, "Exclude", "FileAttributes", Hex8(task.ExcludeAttributes));
  set(kDefinition, "Include", "MinimumLow", Hex8(Low32(task.MinimumSize)));
  set(kDefinition, "Include", "MinimumHigh", Hex8(High32(task.MinimumSize)));
  set(kDefinition, "Include", "MaximumLow", Hex8(Low32(task.MaximumSize)));
  set(kDefinition, "Include", "MaximumHigh", Hex8(High32(task.MaximumSize)));
  set(kDefinition, "Include", "FileAttributes", Hex8(task.IncludeAttributes));
  set(kDefinition, "Include", "ModifiedOnly", Hex8(task.ModifiedOnly ? 1 : 0));
  set(kRunFields, "Mirror", "LastGeneration", task.LastGeneration);
  set(kDefinition, "Options", "NoHardLink", std::to_string(task.NoHardLink));
  set(kDefinition, "Options", "IncludeACLs", std::to_string(task.IncludeACLs));
  set(kDefinition, "Options", "IncludeStreams", std::to_string(task.IncludeStreams));
  set(kDefinition, "Options", "ResetArchiveAttr", std::to_string(task.ResetArchiveAttr));
  return file.Save(path);
}

// Walks from separator to separator and keeps only non-empty pieces: "a;;b;" gives {"a", "b"}, and
// an empty text gives no items. After the last piece start passes the size and the loop ends.
std::vector<std::string> SplitList(std::string_view text, char separator) {
  std::vector<std::string> items;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(separator, start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start) items.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return items;
}

// Nothing is escaped. An item holding the separator, or an empty item, does not come back from
// SplitList: {"a", "", "b"} becomes "a;;b" and reads back as two items.
std::string JoinList(const std::vector<std::string>& items, char separator) {
  std::string text;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) text += separator;
    text += items[i];
  }
  return text;
}

// Each character shifts the value one hexadecimal digit left, and a non-digit adds 0, so "1g"
// gives 0x10. Overflow wraps in unsigned arithmetic: "123456789" keeps its last eight digits,
// 0x23456789.
std::uint32_t ParseHex32(std::string_view text) {
  std::uint32_t value = 0;
  for (char c : text) {
    std::uint32_t digit = 0;
    if (c >= '0' && c <= '9') digit = static_cast<std::uint32_t>(c - '0');
    else if (c >= 'a' && c <= 'f') digit = static_cast<std::uint32_t>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') digit = static_cast<std::uint32_t>(c - 'A' + 10);
    value = value * 16u + digit;
  }
  return value;
}

// Each limit is inclusive at the top. 1024 prints as "1024 B", 1025 as "1.001 KB", 1048576 as
// "1024.000 KB" and 1048577 as "1.000 MB". Negative sizes take the byte branch.
std::string FormatSize(std::int64_t n) {
  char text[64];
  const double value = static_cast<double>(n);
  if (n < 1025) std::snprintf(text, sizeof text, "%lld B", static_cast<long long>(n));
  else if (n <= 1048576) std::snprintf(text, sizeof text, "%.3f KB", value / 1024.0);
  else if (n <= 1073741824) std::snprintf(text, sizeof text, "%.3f MB", value / 1048576.0);
  else if (n <= 1099511627776LL) std::snprintf(text, sizeof text, "%.3f GB", value / 1073741824.0);
  else std::snprintf(text, sizeof text, "%.3f TB", value / 1099511627776.0);
  return text;
}

// The views point at string literals, so they stay valid for the program's life.
std::string_view BackupTypeText(std::int32_t type) {
  switch (type) {
    case MediaWrite: return "メディアへ書き込む";
    case Mirror: return "ミラーリング";
    case MirrorGenerations: return "ミラーリング＋世代管理";
    case IsoImage: return "ISO形式ディスクイメージの作成";
    case ZipArchive: return "ZIPアーカイブの作成";
    case QvaArchive: return "QVAアーカイブの作成";
    default: return {};
  }
}

}  // namespace tasks
