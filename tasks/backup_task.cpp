#include "tasks/backup_task.h"

#include <cstdio>

#include "platform/profile/profile.h"

namespace tasks {
namespace {

// Text values arrive through a buffer of 1024 UTF-16 units, Exclude/Path
// through one of 10240, as the task format has always read them.
constexpr size_t kTextBuffer = 1024;
constexpr size_t kPathListBuffer = 10240;

class TaskReader {
 public:
  explicit TaskReader(const plat::ProfileFile& file) : file_(file) {}

  std::string Text(const char* section, const char* key, size_t buffer = kTextBuffer) const {
    const std::string* value = file_.Find(section, key);
    return value ? plat::CutToUtf16Units(*value, buffer - 1) : std::string();
  }
  std::int32_t Int(const char* section, const char* key) const {
    const std::string* value = file_.Find(section, key);
    return value ? plat::ParseProfileInt(*value) : 0;
  }
  std::uint32_t Hex(const char* section, const char* key) const {
    const std::string* value = file_.Find(section, key);
    return ParseHex32(value ? plat::CutToUtf16Units(*value, kTextBuffer - 1) : "0");
  }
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

std::uint32_t Low32(std::int64_t value) { return static_cast<std::uint32_t>(value); }
std::uint32_t High32(std::int64_t value) {
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(value) >> 32);
}

}  // namespace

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
  task.ExcludePaths = SplitList(in.Text("Exclude", "Path", kPathListBuffer));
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

bool SaveTask(const std::string& path, const BackupTask& task) {
  plat::ProfileFile file = plat::ProfileFile::Load(path);
  const auto set = [&file](const char* section, const char* key, const std::string& value) {
    file.Set(section, key, value);
  };
  set("Task", "Name", task.Name);
  set("Task", "Description", task.Description);
  set("Task", "Source", JoinList(task.Source));
  set("Task", "Destination", task.Destination);
  set("Task", "LastBackup", task.LastBackup);
  set("Task", "LastBackupEnd", task.LastBackupEnd);
  set("Task", "Type", std::to_string(task.Type));
  set("Task", "Encryption", std::to_string(task.Encryption));
  set("Task", "Password", task.Password);
  set("Task", "SaveGeneration", std::to_string(task.SaveGeneration));
  set("Task", "Generations", JoinList(task.Generations));
  set("Exclude", "Extension", JoinList(task.ExcludeExtensions));
  set("Exclude", "Directory", JoinList(task.ExcludeDirectories));
  set("Exclude", "Path", JoinList(task.ExcludePaths));
  set("Exclude", "FileAttributes", Hex8(task.ExcludeAttributes));
  set("Include", "MinimumLow", Hex8(Low32(task.MinimumSize)));
  set("Include", "MinimumHigh", Hex8(High32(task.MinimumSize)));
  set("Include", "MaximumLow", Hex8(Low32(task.MaximumSize)));
  set("Include", "MaximumHigh", Hex8(High32(task.MaximumSize)));
  set("Include", "FileAttributes", Hex8(task.IncludeAttributes));
  set("Include", "ModifiedOnly", Hex8(task.ModifiedOnly ? 1 : 0));
  set("Mirror", "LastGeneration", task.LastGeneration);
  set("Options", "NoHardLink", std::to_string(task.NoHardLink));
  set("Options", "IncludeACLs", std::to_string(task.IncludeACLs));
  set("Options", "IncludeStreams", std::to_string(task.IncludeStreams));
  set("Options", "ResetArchiveAttr", std::to_string(task.ResetArchiveAttr));
  return file.Save(path);
}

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

std::string JoinList(const std::vector<std::string>& items, char separator) {
  std::string text;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) text += separator;
    text += items[i];
  }
  return text;
}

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
