#include "folder/archive_retention.h"

#include "folder/fs_helpers.h"
#include "platform/fs/file_operations.h"
#include "platform/text/path_text.h"

namespace folderjob {

void ApplyArchiveRetention(tasks::BackupTask& task, const std::string& task_folder,
                           const std::string& new_archive_name) {
  if (task.SaveGeneration < 1) return;
  task.Generations.push_back(new_archive_name);
  const auto keep = static_cast<std::size_t>(task.SaveGeneration);
  while (task.Generations.size() > keep) {
    const std::string& oldest = task.Generations.front();
    // A stored name is outside input: only a plain file name is deleted.
    if (!oldest.empty() && oldest.find('/') == std::string::npos && oldest != "." &&
        oldest != "..")
      plat::fs::DeleteFile(plat::JoinPath(task_folder, oldest));
    task.Generations.erase(task.Generations.begin());
  }
}

}  // namespace folderjob
