#pragma once
// A JobWindow for tests: answers questions from a script and records every
// request as one line of text, so a test can compare the whole sequence.
//
// Questions are message boxes with more than an OK button, the file list and
// the save dialog; each takes the next scripted answer, or Cancel when the
// script has run out. A plain OK box is answered Ok without using the script;
// the file list goes on and the save dialog chooses on an Ok.

#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "engine/job_window.h"

namespace orvtest {

// A question's icon and buttons as one word, for example "warning/ok-cancel".
std::string QuestionStyle(const Question& question);
// For example "ok", "retry".
std::string AnswerName(Answer answer);

class ScriptedJobWindow : public JobWindow {
 public:
  explicit ScriptedJobWindow(std::vector<Answer> answers = {});

  // Path a save dialog answered Ok gives; the proposal when empty.
  void SetSavePath(std::string path);
  // Every request so far, for example "progress 0/-3",
  // "box warning/ok <text> -> ok", "file list 12 files 3456 bytes -> ok".
  std::vector<std::string> Requests() const;

  void SetProgress(int position, int range) override;
  void SetMarquee(bool on) override;
  Answer Ask(const Question& question) override;
  bool ConfirmFileList(const FileListRequest& request) override;
  bool SaveFile(const SaveFileRequest& request, std::string& path) override;
  void SetTimes(int elapsed_seconds, int expected_seconds) override;
  void SetOverallProgress(std::int64_t position, std::int64_t range) override;
  void SetBufferProgress(std::int64_t used, std::int64_t total) override;
  void EnableCancel(bool enabled) override;
  void RefreshLabels() override;
  void HideMainWindow() override;
  void ShowMainWindow() override;

 private:
  Answer NextAnswer();
  void Record(std::string request);

  mutable std::mutex mutex_;  // events may arrive from other threads than the worker
  std::deque<Answer> answers_;
  std::string save_path_;
  std::vector<std::string> requests_;
};

}  // namespace orvtest
