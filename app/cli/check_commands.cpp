// orvandel-cli check TASK [--data]
//
// The comparison itself is check/; this file finds the task, prints each
// finding as one line on stdout ("missing", "extra", "different" or
// "unreadable", a tab, the file's name in the backup, and for the last two
// a tab and what differs or why it could not be read; escaped as a run's
// skip lines are), a progress bar on
// stderr while that is a terminal, and one summary line at the end.

#include <atomic>
#include <ostream>

#include "app/cli/cli.h"
#include "check/backup_check.h"
#include "platform/session/termination_signals.h"
#include "platform/text/encoding.h"
#include "restore/restore_paths.h"
#include "tasks/password.h"
#include "tasks/settings.h"
#include "tasks/task_store.h"
#include "ui/console/console_job_window.h"

namespace app::cli {
namespace {

constexpr int kProgressSteps = 1000;

const char* KindText(check::FindingKind kind) {
  switch (kind) {
    case check::FindingKind::Missing: return "missing";
    case check::FindingKind::Extra: return "extra";
    case check::FindingKind::Different: return "different";
    case check::FindingKind::Unreadable: return "unreadable";
  }
  return "";
}

// Findings on stdout; the bar (drawn only on a terminal) is taken off its
// line before each one, and redrawn after the next file.
class CliObserver final : public check::CheckObserver {
 public:
  explicit CliObserver(std::ostream& out) : out_(out), window_({}, ConsoleStreams::Standard()) {
    window_.SetStatusSource([this] { return current_; });
  }
  ~CliObserver() override { window_.SetProgress(0, kProgressNone); }

  void OnFinding(const check::Finding& finding) override {
    window_.SetProgress(0, kProgressNone);
    out_ << KindText(finding.kind) << "\t" << plat::EscapeControlCharacters(finding.name);
    if (!finding.detail.empty()) out_ << "\t" << plat::EscapeControlCharacters(finding.detail);
    out_ << "\n" << std::flush;
  }

  void OnProgress(std::uint64_t done, std::uint64_t total, const std::string& name) override {
    current_ = name;
    window_.SetProgress(total == 0 ? kProgressSteps : static_cast<int>(done * kProgressSteps / total),
                        kProgressSteps);
  }

 private:
  std::ostream& out_;
  ConsoleJobWindow window_;
  std::string current_;
};

void PrintSummary(std::ostream& out, const std::string& task_name, const check::CheckSummary& summary,
                  bool data) {
  out << task_name << ": " << summary.files << " files checked by "
      << (data ? "content" : "size and time") << ": ";
  if (check::CheckExitStatus(summary) == 0) {
    out << "the backup holds every file unchanged";
    if (summary.skipped_by_design > 0) out << " (" << summary.skipped_by_design << " skipped by design)";
    out << "\n";
    return;
  }
  out << summary.missing << " missing, " << summary.extra << " extra, " << summary.different
      << " different, " << summary.unreadable << " unreadable";
  if (summary.skipped_by_design > 0) out << ", " << summary.skipped_by_design << " skipped by design";
  out << "\n";
}

int Check(Invocation& call) {
  const bool data = call.TakeFlag("--data");
  if (call.arguments.size() != 1) {
    call.err << "orvandel-cli: check TASK [--data]\n";
    return kCliUsage;
  }
  const tasks::ProgramFolders folders = tasks::ResolveProgramFolders();
  tasks::InitializeSettings(folders);
  tasks::TaskStore store;
  store.OpenStore(folders.task);
  const std::ptrdiff_t index = FindNamedTask(store, call.arguments[0], call.err);
  if (index < 0) return kCliUsage;
  const tasks::BackupTask& task = store.at(static_cast<std::size_t>(index));
  if (const std::string problem = tasks::FindPasswordKeyProblem(task); !problem.empty()) {
    call.err << problem << "\n";
    return kCliUsage;
  }
  check::CheckSummary summary;
  std::atomic<bool> cancel{false};
  {
    // Ctrl+C and SIGTERM end the check at the next file, so that what it
    // decoded into the working folder is removed on the way out.
    plat::TerminationSignals signals([&cancel](int) { cancel = true; });
    CliObserver observer(call.out);
    summary = check::CheckBackup(task, {.compare_data = data, .cancel = &cancel}, observer);
  }
  if (!summary.error.empty()) {
    call.err << task.Name << ": " << summary.error << "\n";
    return check::CheckExitStatus(summary);
  }
  PrintSummary(call.out, task.Name, summary, data);
  return check::CheckExitStatus(summary);
}

}  // namespace

std::vector<Command> CheckCommands() {
  return {
      {"check", "check TASK [--data]",
       "Compare the task's newest backup with its sources as they are now and list each file that is "
       "missing, extra or different (size and time; every byte with --data). Exit status 0 when the "
       "backup holds every selected file unchanged, 1 when something differs, 2 on an error.",
       "タスクの最新のバックアップを現在のバックアップ元と比較し、欠けている・余分な・異なるファイルを"
       "表示します（サイズと日時。--data では全バイト）。終了コードは、すべて一致で 0、相違ありで 1、"
       "エラーで 2 です。",
       Check},
  };
}

}  // namespace app::cli
