/*
 * Implements the scripted host and the disc run fixture. The host answers questions and save
 * dialogs from queues filled up front, and records boxes, reports, times and started writes in
 * public vectors for the tests to check. The fixture builds a run context over the virtual drive
 * "drive0" in a scratch folder, with an open log. It then reads back what the virtual recorder and
 * the run leave on disk: ejected media, the tray's header and the UTF-16 log.
 */
#include "disc_run_fixture.h"

#include <filesystem>

#include "platform/disc/recorders.h"
#include "platform/disc/virtual_recorder.h"
#include "platform/text/encoding.h"
#include "support/scripted_job_window.h"

using namespace discjob;

namespace orvtest {

ScriptedDiscHost::ScriptedDiscHost(std::vector<Answer> answers)
    : answers_(answers.begin(), answers.end()) {}

void ScriptedDiscHost::SetImagePaths(std::vector<std::string> paths) {
  image_paths_.assign(paths.begin(), paths.end());
}

Answer ScriptedDiscHost::Ask(const Question& question) {
  boxes.push_back(QuestionStyle(question) + " " + question.text);
  // A box with only an OK button takes no scripted answer, so a script lists only the real
  // choices.
  if (question.buttons == Buttons::Ok) return Answer::Ok;
  if (answers_.empty()) return Answer::Cancel;
  const Answer answer = answers_.front();
  answers_.pop_front();
  return answer;
}

bool ScriptedDiscHost::AskImagePath(const SaveFileRequest& request, std::string& path) {
  image_requests.push_back(request);
  proposed_paths.push_back(path);
  // An empty scripted path cancels and is used up. An empty queue cancels with nothing to pop.
  // Either way, path keeps the proposed name.
  if (image_paths_.empty() || image_paths_.front().empty()) {
    if (!image_paths_.empty()) image_paths_.pop_front();
    return false;
  }
  path = image_paths_.front();
  image_paths_.pop_front();
  return true;
}

plat::HRESULT ScriptedDiscHost::Report(plat::HRESULT code, int site, std::string_view detail) {
  reports.push_back({code, site, std::string(detail)});
  // Returns the code it was given, so the job goes on as it would after showing the report.
  return code;
}

void ScriptedDiscHost::SetTimes(int elapsed, int expected) {
  // SetTimes calls that come before the first SetDiscText have no list to join and are dropped.
  if (!times_by_disc.empty()) times_by_disc.back().emplace_back(elapsed, expected);
}

void ScriptedDiscHost::SetActiveWriter(plat::disc::DataWriter* writer) {
  if (!writer) return;
  ++writes_started;
  // A null writer is neither counted nor cancelled. After CancelEachWrite, each write is cancelled
  // the moment it starts.
  if (cancel_writes_) writer->CancelWrite();
}

DiscRunTest::DiscRunTest() : drives(scratch / "drives") {
  std::filesystem::create_directories(drives);
  std::filesystem::create_directories(scratch / "work");
  task.Name = "Daily";
  context.task = &task;
  // The recorder id is "virtual:" followed by the folder path and "/drive0".
  context.recorder_id = "virtual:" + drives + "/drive0";
  context.working_folder = scratch / "work";
  context.run_stamp = "20261214093000";
  context.log_path = scratch / "run.log";
  context.log.Create(context.log_path);
}

void DiscRunTest::Queue(const std::string& lines) { WriteAll(drives + "/drive0.queue", lines); }

int DiscRunTest::EjectedCount() const {
  int n = 0;
  while (std::filesystem::exists(drives + "/drive0.ejected." + std::to_string(n + 1))) ++n;
  return n;
}

std::string DiscRunTest::EjectedImage(int n) const {
  const std::string medium = ReadAll(drives + "/drive0.ejected." + std::to_string(n));
  // A medium no longer than the header, such as one with no image written, gives an empty string.
  return medium.size() > plat::disc::kVirtualMediumHeaderBytes
             ? medium.substr(plat::disc::kVirtualMediumHeaderBytes)
             : std::string();
}

std::string DiscRunTest::TrayHeader() const {
  return ReadAll(drives + "/drive0.medium").substr(0, plat::disc::kVirtualMediumHeaderBytes);
}

std::vector<std::string> DiscRunTest::LogLines() const {
  // The log is stored as little-endian UTF-16 bytes; it is turned into UTF-8 before it is split.
  const std::string text = plat::Utf16ToUtf8(plat::LeBytesToUtf16(ReadAll(context.log_path)));
  std::vector<std::string> lines;
  std::size_t start = 0;
  // Lines end at CRLF; any text after the last CRLF is not returned.
  for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
    lines.push_back(text.substr(start, end - start));
  return lines;
}

bool DiscRunTest::Logged(const std::string& line) const {
  for (const std::string& logged : LogLines())
    if (logged == line || logged.ends_with("\t" + line)) return true;
  return false;
}

}  // namespace orvtest
