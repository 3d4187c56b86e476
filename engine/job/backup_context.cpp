#include "engine/job/backup_context.h"

#include "engine/selection/selection_rules.h"
#include "tasks/settings.h"

BackupContext::BackupContext() = default;

BackupContext::~BackupContext() = default;

void BackupContext::SetRules(std::unique_ptr<SelectionRules> rules) { rules_ = std::move(rules); }

bool BackupContext::BeginPublishing() {
  publishing_ = !cancel.load();
  return publishing_;
}

bool BackupContext::TakeCancel() {
  const bool cancelled = cancel.exchange(false) && !publishing_;
  publishing_ = false;
  return cancelled;
}

bool BackupContext::InitializeRun() {
  owner_window = nullptr;
  task = nullptr;
  routines = nullptr;
  base_folder.clear();
  // A window that stays open for another attempt must not show the skips of
  // the attempt before, nor keep a clean run's log for them.
  skipped.clear();
  source_root_unread = false;
  selected_bytes = placed_bytes = placed_files = file_total = 0;
  executing_pass = false;
  confirm = false;
  log_path.clear();
  log_failure = 0;
  log_failure_reported = false;
  rules_.reset();
  working_folder = tasks::GetWorkingFolder();
  log_folder = tasks::Folders().logs;
  output_folder.clear();
  catalog = std::make_unique<Catalog>();
  catalog->Create(run_folder.empty() ? working_folder : run_folder);
  return true;
}

bool BackupContext::ReleaseRun(bool /*success*/) {
  if (catalog) catalog->Release();
  catalog.reset();
  rules_.reset();
  base_folder.clear();
  owner_window = nullptr;
  task = nullptr;
  log.Close();
  return true;
}
