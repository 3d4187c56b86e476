#pragma once
// The job window of a run without a display. Progress goes to stderr as one
// redrawn line when stderr is a terminal (a marquee while the amount of work
// is unknown) and is left out otherwise, so that a cron mail holds only the
// messages. Notices are printed; a question is asked on the terminal
// when stdin is one, and otherwise gets its safe answer: Cancel (Abort, or No
// where there is no Cancel), and Cancel at the file list unless the command
// line asked to continue there.

#include <functional>
#include <mutex>
#include <string>

#include "engine/job_window.h"
#include "ui/console/console_streams.h"

struct ConsoleWindowOptions {
  // Continue at the file list when nobody can be asked.
  bool continue_file_list_unattended = false;
};

class ConsoleJobWindow : public JobWindow {
 public:
  ConsoleJobWindow(ConsoleWindowOptions options, ConsoleStreams streams);

  // The job's status text, shown beside the bar on every redraw.
  void SetStatusSource(std::function<std::string()> source);

  void SetProgress(int position, int range) override;
  void SetMarquee(bool on) override;
  Answer Ask(const Question& question) override;
  bool ConfirmFileList(const FileListRequest& request) override;
  bool SaveFile(const SaveFileRequest& request, std::string& path) override;
  void SetTimes(int elapsed_seconds, int expected_seconds) override;
  void SetOverallProgress(std::int64_t position, std::int64_t range) override;
  void SetBufferProgress(std::int64_t used, std::int64_t total) override;
  // Cancel on a console is the interrupt key, which is always there.
  void EnableCancel(bool enabled) override;
  void RefreshLabels() override;

 private:
  void PrintFileList(Catalog& catalog);
  // Prints a block of text below the progress line, which is redrawn later.
  void Print(const std::string& text);
  void Draw();
  std::string BarText();
  std::string Details() const;

  ConsoleWindowOptions options_;
  ConsoleStreams streams_;
  std::function<std::string()> status_source_;
  // Pipeline and recorder events may report from threads beside the worker.
  std::mutex mutex_;

  int position_ = 0;
  int range_ = kProgressNone;
  bool marquee_ = false;
  unsigned marquee_phase_ = 0;
  int elapsed_seconds_ = 0;
  int expected_seconds_ = 0;
  std::int64_t overall_position_ = 0;
  std::int64_t overall_range_ = 0;
  std::int64_t buffer_used_ = 0;
  std::int64_t buffer_total_ = 0;
  bool line_shown_ = false;
};
