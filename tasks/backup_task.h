#pragma once
// A backup task: what the user defines and runs, held in memory as one
// BackupTask and on disk as one .task initialization file.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tasks {

enum BackupType : std::int32_t {
  MediaWrite = 0,
  Mirror = 1,
  MirrorGenerations = 2,
  IsoImage = 3,
  ZipArchive = 4,
  QvaArchive = 5,
};

// The task's Encryption value.
enum FileEncoding : std::int32_t {
  PlainFiles = 0,
  QveEncrypted = 1,
  GzipCompressed = 2,
};

inline constexpr std::uint32_t kAllAttributes = 0xFFFFFFFFu;
inline constexpr std::uint32_t kArchiveAttributeOnly = 0x20u;
inline constexpr std::uint32_t kSystemAttribute = 0x04u;

struct BackupTask {
  std::string Name;
  std::string Description;
  std::vector<std::string> Source;
  std::string Destination;
  std::string LastBackup;
  std::string LastBackupEnd;
  std::string LastGeneration;
  std::int32_t Type = MediaWrite;
  std::int32_t Encryption = PlainFiles;
  std::string Password;  // scrambled form, 256 hexadecimal digits or empty
  std::int32_t SaveGeneration = 0;
  std::vector<std::string> Generations;
  std::vector<std::string> ExcludeExtensions;
  std::vector<std::string> ExcludeDirectories;
  std::vector<std::string> ExcludePaths;
  std::uint32_t ExcludeAttributes = 0;
  std::int64_t MinimumSize = 0;
  std::int64_t MaximumSize = 0;
  std::uint32_t IncludeAttributes = 0;
  bool ModifiedOnly = false;
  std::int32_t NoHardLink = 0;
  std::int32_t IncludeACLs = 0;
  std::int32_t IncludeStreams = 0;
  std::int32_t ResetArchiveAttr = 0;

  bool operator==(const BackupTask&) const = default;
};

// A task as the user creates it, before the editor fills it in.
BackupTask NewTaskDefaults();

// Groups of fields, so that a save writes only what its caller changed and
// leaves what another program saved meanwhile.
enum TaskFields : unsigned {
  kRunFields = 1u,      // LastBackup, LastBackupEnd, LastGeneration, Generations
  kPasswordField = 2u,  // Password
  kAllFields = ~0u,
};

// Fills `task` from the file; false, with `task` untouched, when the file
// does not exist. Values are read whole, however long.
bool LoadTask(const std::string& path, BackupTask& task);
// Writes the keys of `fields` (every key by default) into the file, keeping
// its other keys as they are; false when the file could not be written, or
// when only some fields are to be written and the file no longer exists.
bool SaveTask(const std::string& path, const BackupTask& task, unsigned fields = kAllFields);

// Cuts at every separator, dropping empty pieces; pieces are not trimmed.
std::vector<std::string> SplitList(std::string_view text, char separator = ';');
std::string JoinList(const std::vector<std::string>& items, char separator = ';');
// Hexadecimal digits in order, any other character counting 0, kept to 32 bits.
std::uint32_t ParseHex32(std::string_view text);
// "1024 B", "1.001 KB", "1024.000 KB", "1.000 MB", ...
std::string FormatSize(std::int64_t bytes);

// The text by which summaries name a type ("ミラーリング", ...); empty for
// a value no job handles.
std::string_view BackupTypeText(std::int32_t type);

}  // namespace tasks
