// The disc job behind the console runner (job_console.h), with its console
// window.

#include <cstdio>
#include <ostream>
#include <string>
#include <utility>

#include "app/job_console.h"
#include "disc/burn_dlg.h"
#include "ui/console/console_job_window.h"

namespace app {
namespace {

// The console window of a disc run: the save dialog of an image file is
// answered with the proposed name inside the command line's image folder.
class DiscConsoleWindow : public ConsoleJobWindow {
 public:
  DiscConsoleWindow(std::string image_folder, ConsoleStreams streams)
      : ConsoleJobWindow({}, std::move(streams)), image_folder_(std::move(image_folder)) {}

  bool SaveFile(const SaveFileRequest& request, std::string& path) override {
    if (image_folder_.empty()) return ConsoleJobWindow::SaveFile(request, path);
    // Only the proposal's file name counts: the image stays in the folder.
    const std::string name = path.substr(path.rfind('/') + 1);
    if (name.empty() || name == "." || name == "..") return false;
    path = image_folder_ + (image_folder_.back() == '/' ? "" : "/") + name;
    return true;
  }

 private:
  std::string image_folder_;
};

// The disc window's labels on the progress line, a label showing "-" left
// out. A terminal too narrow for the line keeps its end: the disc and what
// the drive does with it come last, and the status before them is mostly a
// file path, whose name is at its end.
std::string StatusLineOf(const discjob::CBurnDlg::Status& status) {
  std::string line;
  for (const std::string* text :
       {&status.ratio_text, &status.status_text, &status.disc_text, &status.disc_status_text}) {
    if (text->empty() || *text == "-") continue;
    if (!line.empty()) line += ' ';
    line += *text;
  }
  return line;
}

class DiscConsoleJob final : public ConsoleJob {
 public:
  DiscConsoleJob(tasks::BackupTask& task, const tasks::CCommandLine& options)
      : task_(task), job_(task, &options, [](const std::string& text) {
          std::fprintf(stderr, "orvandel: %s\n", text.c_str());
        }) {}

  void PrintRunOptions(std::ostream& out) override;
  std::string StatusLine() override { return StatusLineOf(job_.CurrentStatus()); }
  JobRunSummary Run(JobWindow& window) override { return job_.Run(window); }
  // A termination signal (or Ctrl+C) ends the run, a write in progress included.
  void Cancel() override { job_.CancelRun(); }

 private:
  const tasks::BackupTask& task_;
  discjob::CBurnDlg job_;
};

void DiscConsoleJob::PrintRunOptions(std::ostream& out) {
  const discjob::CBurnDlg::Options& options = job_.RunOptions();
  const discjob::DriveList& drives = job_.Drives();
  static const char* const kErase[] = {"クイック", "完全"};
  static const char* const kVerify[] = {"なし", "クイック", "完全"};
  std::string fields = "  ドライブ: ";
  fields += options.drive >= 0 ? drives.entries[static_cast<std::size_t>(options.drive)].text : "-";
  fields += std::string("\n  消去: ") + kErase[options.full_erase ? 1 : 0] + "\n";
  if (options.verification_level >= 0 && options.verification_level <= 2)
    fields += std::string("  ベリファイ: ") + kVerify[options.verification_level] + "\n";
  char revision[16] = "自動";
  if (options.udf_revision != 0)
    std::snprintf(revision, sizeof revision, "%x.%02x", (options.udf_revision >> 8) & 0xff,
                  options.udf_revision & 0xff);
  fields += std::string("  UDFリビジョン: ") + revision + "\n";
  PrintJobWindow(out, job_.Caption(), task_, fields,
                 {
                     {options.staging, "ステージファイルを使う"},
                     {options.create_image, "メディアに合わせてディスクイメージファイルを作成する"},
                     {options.reset_archive, "バックアップ後、ファイルのアーカイブ属性を解除する"},
                     {options.test_mode, "テストモード"},
                 });
}

}  // namespace

JobResult RunDiscJob(tasks::BackupTask& task, const tasks::CCommandLine& options) {
  DiscConsoleJob job(task, options);
  DiscConsoleWindow window(options.image_dir, ConsoleStreams::Standard());
  return RunOnConsole(job, task, options, window);
}

}  // namespace app
