#include "check/backup_check.h"

#include "check/backup_contents.h"
#include "check/selected_files.h"
#include "engine/job/run_folder.h"
#include "folder/mirror_paths.h"
#include "platform/base/error.h"
#include "tasks/password.h"
#include "tasks/settings.h"
#include "tasks/task_store.h"

namespace check {
namespace {

constexpr char kCancelled[] = "the check was cancelled";

FindingKind KindOf(Verdict::Kind verdict) {
  switch (verdict) {
    case Verdict::Missing: return FindingKind::Missing;
    case Verdict::Unreadable: return FindingKind::Unreadable;
    default: return FindingKind::Different;
  }
}

const char* DetailOf(Verdict::Kind verdict) {
  switch (verdict) {
    case Verdict::SizeDiffers: return "size";
    case Verdict::TimeDiffers: return "time";
    case Verdict::ContentDiffers: return "content";
    default: return "";
  }
}

class Tally {
 public:
  Tally(CheckSummary& summary, CheckObserver& observer) : summary_(summary), observer_(observer) {}

  void Report(FindingKind kind, std::string name, std::string detail) {
    switch (kind) {
      case FindingKind::Missing: ++summary_.missing; break;
      case FindingKind::Extra: ++summary_.extra; break;
      case FindingKind::Different: ++summary_.different; break;
      case FindingKind::Unreadable: ++summary_.unreadable; break;
    }
    observer_.OnFinding({kind, std::move(name), std::move(detail)});
  }

 private:
  CheckSummary& summary_;
  CheckObserver& observer_;
};

// What stops a check before it starts; empty when it may run.
std::string Refusal(const tasks::BackupTask& task) {
  if (task.Type != tasks::Mirror && task.Type != tasks::MirrorGenerations &&
      task.Type != tasks::ZipArchive && task.Type != tasks::QvaArchive)
    return "check is not available for disc and image tasks";
  // The task file is outside input: its paths are built from these values.
  if (const std::string invalid = tasks::FindInvalidTaskValue(task); !invalid.empty())
    return tasks::kInvalidTaskValue + invalid;
  if (task.Encryption == tasks::QveEncrypted && tasks::UnscramblePassword(task.Password).empty())
    return "the task has no encryption password";
  return {};
}

bool Cancelled(const CheckOptions& options) {
  return options.cancel && options.cancel->load(std::memory_order_relaxed);
}

void CompareAll(const Selection& selection, BackupContents& contents, const CheckOptions& options,
                CheckObserver& observer, Tally& tally) {
  std::uint64_t total = 0, done = 0;
  for (const SelectedFile& file : selection.files) total += file.size;
  for (const SelectedFile& file : selection.files) {
    if (Cancelled(options)) return;
    const std::string name = folderjob::ArchiveEntryName(file.folder_name, file.path);
    const Verdict verdict = contents.Compare(file, options.compare_data);
    if (verdict.kind != Verdict::Same)
      tally.Report(KindOf(verdict.kind), name,
                   verdict.kind == Verdict::Unreadable ? verdict.detail : DetailOf(verdict.kind));
    done += file.size;
    observer.OnProgress(done, total, name);
  }
  for (std::string& name : contents.Unclaimed()) tally.Report(FindingKind::Extra, std::move(name), {});
}

}  // namespace

int CheckExitStatus(const CheckSummary& summary) {
  if (!summary.error.empty() || summary.unreadable > 0) return 2;
  return summary.missing + summary.extra + summary.different > 0 ? 1 : 0;
}

CheckSummary CheckBackup(const tasks::BackupTask& task, const CheckOptions& options,
                         CheckObserver& observer) {
  CheckSummary summary;
  if (summary.error = Refusal(task); !summary.error.empty()) return summary;
  const std::string working_folder = tasks::GetWorkingFolder();
  if (summary.error = tasks::TakeWorkingFolder(working_folder); !summary.error.empty()) return summary;
  RunFolder run_folder;
  if (!run_folder.Create(working_folder)) {
    summary.error = working_folder + ": " + plat::ErrorMessage(plat::GetLastError());
    return summary;
  }
  std::unique_ptr<BackupContents> contents = MakeBackupContents(task, run_folder.path(), summary.error);
  if (!contents || !contents->Open(summary.error)) return summary;
  Selection selection;
  const bool selected = SelectFiles(task, run_folder.path(), options.cancel, selection, summary.error);
  if (Cancelled(options)) summary.error = kCancelled;
  if (!selected || Cancelled(options)) return summary;
  summary.files = selection.files.size();
  summary.skipped_by_design = selection.skipped_by_design;
  Tally tally(summary, observer);
  // Whatever lies in a folder that cannot be read is unknown: neither
  // missing nor extra can be said of it with certainty, so it counts as
  // unreadable rather than passing unseen.
  for (const std::string& folder : selection.unread_folders)
    tally.Report(FindingKind::Unreadable, folder, "source folder cannot be read");
  CompareAll(selection, *contents, options, observer, tally);
  if (Cancelled(options)) summary.error = kCancelled;
  return summary;
}

}  // namespace check
