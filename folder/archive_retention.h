#pragma once
// How many archives a task keeps: after a successful run the new archive's
// name joins the task's Generations (oldest first), and while the list is
// longer than SaveGeneration the oldest archive is deleted and its name
// dropped. SaveGeneration 0 keeps every archive and records nothing.

#include <string>

#include "tasks/backup_task.h"

namespace folderjob {

// `task_folder` is Destination/Name, where the archives lie.
void ApplyArchiveRetention(tasks::BackupTask& task, const std::string& task_folder,
                           const std::string& new_archive_name);

}  // namespace folderjob
