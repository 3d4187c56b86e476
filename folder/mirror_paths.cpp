/*
 * Builds the names and paths the folder job writes: a run's base folder, a file's path in a mirror
 * or in the new and previous generation, archive entry and file names, the per-file encoding
 * suffix and the unfinished marker. It also has tests that tell, by name alone, whether an entry
 * was left by a killed run. Each function works only on the strings it is given, with no shared
 * state, and joins path parts through JoinPath.
 */
#include "folder/mirror_paths.h"

#include <algorithm>
#include <cstdio>
#include <initializer_list>

#include "folder/fs_helpers.h"
#include "kiln/qve/qve_codec.h"
#include "platform/base/atomic_file.h"
#include "platform/text/path_text.h"
#include "tasks/backup_task.h"

namespace folderjob {

using plat::JoinPath;

std::string BaseFolder(const std::string& task_name, bool generations,
                       const plat::LocalTime& start) {
  // Without generations every run writes into the same folder named after the task.
  if (!generations) return task_name;
  // For fields in range the text is 17 characters; snprintf cuts the text short rather than
  // writing past the buffer.
  char generation[32];
  std::snprintf(generation, sizeof generation, "%04d/%02d/%02d/%02d%02d%02d", start.year,
                start.month, start.day, start.hour, start.minute, start.second);
  return JoinPath(task_name, generation);
}

std::string OutputPath(const std::string& destination, const std::string& base_folder,
                       const std::string& folder_name, const std::string& path) {
  return JoinPath(JoinPath(JoinPath(destination, base_folder), folder_name), path);
}

std::string PreviousPath(const std::string& destination, const std::string& task_name,
                         const std::string& last_generation, const std::string& folder_name,
                         const std::string& path) {
  // Callers can test the result with empty() to skip the lookup of a previous copy.
  if (last_generation.empty()) return {};
  return OutputPath(destination, JoinPath(task_name, last_generation), folder_name, path);
}

std::string ArchiveEntryName(const std::string& folder_name, const std::string& path) {
  // No separator is added, because path is "" or begins with "/": "Docs" and "/a.txt" give
  // "Docs/a.txt".
  return folder_name + path;
}

std::string_view EncodedFileSuffix(std::int32_t encryption) {
  switch (encryption) {
    case tasks::QveEncrypted: return ".qve";
    case tasks::GzipCompressed: return ".gz";
    // Any other value means a plain copy, with no suffix.
    default: return {};
  }
}

std::string ArchiveFileName(const plat::LocalTime& start, bool zip) {
  char name[40];
  std::snprintf(name, sizeof name, "%04d-%02d-%02d-%02d-%02d-%02d%s", start.year, start.month,
                start.day, start.hour, start.minute, start.second, zip ? ".zip" : ".qva");
  return name;
}

// Must end with the same text as kUnfinished below, or the tests for unfinished names would not
// see what a killed run left.
std::string UnfinishedName(const std::string& path) { return path + ".partial"; }

namespace {

constexpr std::string_view kUnfinished = ".partial";
constexpr std::string_view kTemporary = ".temp";

bool IsDigits(std::string_view text) {
  // Empty text is not digits, so an empty stem never matches.
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// `name` is `stem` followed by exactly one of `endings`, its stem returned.
bool StripEnding(std::string_view& name, std::initializer_list<std::string_view> endings) {
  for (const std::string_view ending : endings) {
    // The strict size test keeps a bare ending such as ".partial" from counting as a stem plus
    // ending.
    if (name.size() > ending.size() && name.ends_with(ending)) {
      name.remove_suffix(ending.size());
      return true;
    }
  }
  return false;
}

}  // namespace

bool IsUnfinishedArchiveName(std::string_view name) {
  // The marker is stripped first and the archive extension second, so "x.zip.partial" leaves "x",
  // while a finished "x.zip" fails the first step.
  if (!StripEnding(name, {kUnfinished, kTemporary}) || !StripEnding(name, {".zip", ".qva"}))
    return false;
  // YYYY-MM-DD-hh-mm-ss
  if (name.size() != 19) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    // Only the form is checked, not the ranges: a month of "99" still passes.
    const bool dash = i == 4 || i == 7 || i == 10 || i == 13 || i == 16;
    if (dash ? name[i] != '-' : !IsDigits(name.substr(i, 1))) return false;
  }
  return true;
}

bool IsUnfinishedGenerationName(std::string_view name) {
  // "093015.partial" matches; a finished "093015" does not.
  return StripEnding(name, {kUnfinished}) && name.size() == 6 && IsDigits(name);
}

bool IsUnfinishedMirrorEntryName(std::string_view name) {
  return plat::IsBesideName(name) || kiln::IsQveTemporaryName(name);
}

bool IsGenerationLevelName(std::string_view name) {
  // A six-digit hhmmss level never matches, so it is told apart from the year, month and day
  // levels.
  return (name.size() == 2 || name.size() == 4) && IsDigits(name);
}

}  // namespace folderjob
