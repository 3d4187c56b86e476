#include "support/scripted_job_window.h"

#include "engine/catalog/catalog.h"

namespace orvtest {
namespace {

const char* IconName(Icon icon) {
  switch (icon) {
    case Icon::None: return "none";
    case Icon::Error: return "error";
    case Icon::Question: return "question";
    case Icon::Warning: return "warning";
    case Icon::Information: return "information";
  }
  return "?";
}

const char* ButtonsName(Buttons buttons) {
  switch (buttons) {
    case Buttons::Ok: return "ok";
    case Buttons::OkCancel: return "ok-cancel";
    case Buttons::AbortRetryIgnore: return "abort-retry-ignore";
    case Buttons::YesNoCancel: return "yes-no-cancel";
    case Buttons::YesNo: return "yes-no";
    case Buttons::RetryCancel: return "retry-cancel";
  }
  return "?";
}

std::string FileCount(Catalog& catalog) {
  try {
    return std::to_string(catalog.CountFiles());
  } catch (const SQLite3_Exception& e) {
    return std::string("(") + e.what() + ")";
  }
}

}  // namespace

std::string QuestionStyle(const Question& question) {
  return std::string(IconName(question.icon)) + "/" + ButtonsName(question.buttons);
}

std::string AnswerName(Answer answer) {
  switch (answer) {
    case Answer::Ok: return "ok";
    case Answer::Cancel: return "cancel";
    case Answer::Abort: return "abort";
    case Answer::Retry: return "retry";
    case Answer::Ignore: return "ignore";
    case Answer::Yes: return "yes";
    case Answer::No: return "no";
  }
  return "?";
}

ScriptedJobWindow::ScriptedJobWindow(std::vector<Answer> answers)
    : answers_(answers.begin(), answers.end()) {}

void ScriptedJobWindow::SetSavePath(std::string path) {
  std::lock_guard lock(mutex_);
  save_path_ = std::move(path);
}

std::vector<std::string> ScriptedJobWindow::Requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void ScriptedJobWindow::SetProgress(int position, int range) {
  Record("progress " + std::to_string(position) + "/" + std::to_string(range));
}

void ScriptedJobWindow::SetMarquee(bool on) { Record(on ? "marquee on" : "marquee off"); }

Answer ScriptedJobWindow::Ask(const Question& question) {
  const Answer answer = question.buttons == Buttons::Ok ? Answer::Ok : NextAnswer();
  Record("box " + QuestionStyle(question) + " " + question.text + " -> " + AnswerName(answer));
  return answer;
}

bool ScriptedJobWindow::ConfirmFileList(const FileListRequest& request) {
  const Answer answer = NextAnswer();
  Record("file list " + FileCount(request.catalog) + " files " +
         std::to_string(request.selected_bytes) + " bytes -> " + AnswerName(answer));
  return answer == Answer::Ok;
}

bool ScriptedJobWindow::SaveFile(const SaveFileRequest& request, std::string& path) {
  const Answer answer = NextAnswer();
  Record("save " + request.title + " " + path + " -> " + AnswerName(answer));
  std::lock_guard lock(mutex_);
  if (answer == Answer::Ok && !save_path_.empty()) path = save_path_;
  return answer == Answer::Ok;
}

void ScriptedJobWindow::SetTimes(int elapsed_seconds, int expected_seconds) {
  Record("times " + std::to_string(elapsed_seconds) + "/" + std::to_string(expected_seconds));
}

void ScriptedJobWindow::SetOverallProgress(std::int64_t position, std::int64_t range) {
  Record("overall " + std::to_string(position) + "/" + std::to_string(range));
}

void ScriptedJobWindow::SetBufferProgress(std::int64_t used, std::int64_t total) {
  Record("buffer " + std::to_string(used) + "/" + std::to_string(total));
}

void ScriptedJobWindow::EnableCancel(bool enabled) {
  Record(enabled ? "cancel on" : "cancel off");
}

void ScriptedJobWindow::RefreshLabels() { Record("refresh"); }

void ScriptedJobWindow::HideMainWindow() { Record("hide main window"); }

void ScriptedJobWindow::ShowMainWindow() { Record("show main window"); }

Answer ScriptedJobWindow::NextAnswer() {
  std::lock_guard lock(mutex_);
  if (answers_.empty()) return Answer::Cancel;
  const Answer answer = answers_.front();
  answers_.pop_front();
  return answer;
}

void ScriptedJobWindow::Record(std::string request) {
  std::lock_guard lock(mutex_);
  requests_.push_back(std::move(request));
}

}  // namespace orvtest
