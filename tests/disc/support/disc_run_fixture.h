#pragma once
// What the tests of the media loop and of the writing of discs share: a
// scripted DiscJobHost, and a disc run's context over a virtual recorder in
// a scratch folder.

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "disc/burn_backup_context.h"
#include "disc/disc_job_host.h"
#include "support/scratch_dir.h"
#include "tasks/backup_task.h"

namespace orvtest {

// Answers questions from a script and records what the disc job asked and
// showed. A box with only an OK button is answered Ok without using the
// script; any other question takes the next answer, or Cancel when the
// script has run out (so a test that expects too few questions ends).
// Pauses return at once and are counted.
class ScriptedDiscHost final : public discjob::DiscJobHost {
 public:
  struct Reported {
    plat::HRESULT code;
    int site;
    std::string detail;
  };

  explicit ScriptedDiscHost(std::vector<Answer> answers = {});

  // The save dialog's answers in turn: a path is chosen, an empty
  // one cancels, and so does every dialog after the last.
  void SetImagePaths(std::vector<std::string> paths);
  // Cancel is pressed as soon as a write starts.
  void CancelEachWrite() { cancel_writes_ = true; }

  // Every box as "warning/ok-cancel <text>", in order.
  std::vector<std::string> boxes;
  std::vector<Reported> reports;
  std::vector<std::string> disc_texts;
  std::vector<std::string> disc_status_texts;
  // The dialogs' proposed names.
  std::vector<std::string> proposed_paths;
  std::vector<SaveFileRequest> image_requests;
  int writes_started = 0;
  int pauses = 0;
  // Every SetTimes as (elapsed, expected): [i] while disc_texts[i] was the
  // latest disc text (calls before the first are not kept).
  std::vector<std::vector<std::pair<int, int>>> times_by_disc;

  void SetDiscText(const std::string& text) override {
    disc_texts.push_back(text);
    times_by_disc.emplace_back();
  }
  void SetStatusText(const std::string&) override {}
  void RefreshLabels() override {}
  void EnableCancel(bool) override {}
  Answer Ask(const Question& question) override;
  bool AskImagePath(const SaveFileRequest& request, std::string& path) override;
  plat::HRESULT Report(plat::HRESULT code, int site, std::string_view detail) override;
  void Pause(std::chrono::milliseconds) override { ++pauses; }
  void SetActiveWriter(plat::disc::DataWriter* writer) override;

  void SetProgress(int, int) override {}
  void SetTimes(int elapsed, int expected) override;
  void SetBufferProgress(std::int64_t, std::int64_t) override {}
  void SetDiscStatusText(const std::string& text) override { disc_status_texts.push_back(text); }

 private:
  std::deque<Answer> answers_;
  std::deque<std::string> image_paths_;
  bool cancel_writes_ = false;
};

// A disc run's context over the virtual recorder "drive0" of a folder in
// the scratch folder, with an open log and the task "Daily".
class DiscRunTest : public testing::Test {
 protected:
  DiscRunTest();

  // The recorder's media queue (virtual_recorder.h).
  void Queue(const std::string& lines);
  // How many media the recorder has ejected.
  int EjectedCount() const;
  // The N-th ejected medium's image (its bytes after the header).
  std::string EjectedImage(int n) const;
  // The header of the medium in the tray; empty when the tray is empty.
  std::string TrayHeader() const;
  std::vector<std::string> LogLines() const;
  // A line of the log is `line` after its time stamp (or without one).
  bool Logged(const std::string& line) const;

  ScratchDir scratch;
  std::string drives;
  tasks::BackupTask task;
  discjob::BurnBackupContext context;
};

}  // namespace orvtest
