#include "folder/mirror_paths.h"

#include <cstdio>

#include "folder/fs_helpers.h"

namespace folderjob {

using fshelpers::JoinPath;

std::string BaseFolder(const std::string& task_name, bool generations,
                       const plat::LocalTime& start) {
  if (!generations) return task_name;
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
  if (last_generation.empty()) return {};
  return OutputPath(destination, JoinPath(task_name, last_generation), folder_name, path);
}

std::string ArchiveFileName(const plat::LocalTime& start, bool zip) {
  char name[40];
  std::snprintf(name, sizeof name, "%04d-%02d-%02d-%02d-%02d-%02d%s", start.year, start.month,
                start.day, start.hour, start.minute, start.second, zip ? ".zip" : ".qva");
  return name;
}

std::string UnfinishedName(const std::string& path) { return path + ".partial"; }

}  // namespace folderjob
