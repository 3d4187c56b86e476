#include "support/scripted_job_window.h"

#include <cstdio>

#include "engine/catalog/catalog.h"

namespace orvtest {
namespace {

std::string Hex(unsigned value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%02x", value);
  return text;
}

std::string FileCount(Catalog& catalog) {
  try {
    return std::to_string(catalog.CountFiles());
  } catch (const SQLite3_Exception& e) {
    return std::string("(") + e.what() + ")";
  }
}

}  // namespace

ScriptedJobWindow::ScriptedJobWindow(std::vector<int> answers)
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

int ScriptedJobWindow::MessageBox(const std::string& text, unsigned style) {
  const int answer = (style & MB_TYPEMASK) == MB_OK ? IDOK : NextAnswer();
  Record("box " + Hex(style) + " " + text + " -> " + std::to_string(answer));
  return answer;
}

int ScriptedJobWindow::ConfirmFileList(const FileListRequest& request) {
  const int answer = NextAnswer();
  Record("file list " + FileCount(request.catalog) + " files " +
         std::to_string(request.selected_bytes) + " bytes -> " + std::to_string(answer));
  return answer;
}

int ScriptedJobWindow::SaveFile(const SaveFileRequest& request, std::string& path) {
  const int answer = NextAnswer();
  Record("save " + request.title + " " + path + " -> " + std::to_string(answer));
  std::lock_guard lock(mutex_);
  if (answer == IDOK && !save_path_.empty()) path = save_path_;
  return answer;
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

int ScriptedJobWindow::NextAnswer() {
  std::lock_guard lock(mutex_);
  if (answers_.empty()) return IDCANCEL;
  const int answer = answers_.front();
  answers_.pop_front();
  return answer;
}

void ScriptedJobWindow::Record(std::string request) {
  std::lock_guard lock(mutex_);
  requests_.push_back(std::move(request));
}

}  // namespace orvtest
