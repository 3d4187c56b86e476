#pragma once
// QtJobWindow: the JobWindow a job's worker talks to when the job has a Qt
// window. Every request is carried to the GUI thread and done there by the
// window's JobView; the worker never touches a widget.
//
// - "Sent" requests (message box, file list, save dialog) block the worker
//   until the GUI thread has answered (a blocking queued call), as a
//   synchronous window message would.
// - "Posted" requests (bars, marquee, times, Cancel state, label refresh,
//   main window) are queued and the worker goes on at once.
//
// The GUI thread never waits for a worker: it keeps running its event loop
// while a job runs, so a worker blocked in a sent request is always served,
// and Cancel (a flag the job reads) can never deadlock. A request made on
// the GUI thread itself is done directly.
//
// Detach() (GUI thread) cuts the view off for a window that is going away:
// later sent requests answer Cancel (or false) without showing anything and
// posted ones are dropped. Created, detached and destroyed on the GUI thread.

#include <cstdint>
#include <string>

#include <QObject>

#include "engine/job_window.h"

// What a job window shows. Called on the GUI thread only.
class JobView {
 public:
  virtual ~JobView() = default;

  virtual void ShowProgress(int position, int range) = 0;
  virtual void ShowMarquee(bool on) = 0;
  virtual Answer ShowQuestion(const Question& question) = 0;
  virtual bool ShowFileList(const FileListRequest& request) = 0;
  virtual bool ShowSaveFile(const SaveFileRequest& /*request*/, std::string& /*path*/) {
    return false;
  }
  virtual void ShowTimes(int /*elapsed_seconds*/, int /*expected_seconds*/) {}
  virtual void ShowOverallProgress(std::int64_t /*position*/, std::int64_t /*range*/) {}
  virtual void ShowBufferProgress(std::int64_t /*used*/, std::int64_t /*total*/) {}
  virtual void ShowCancelEnabled(bool enabled) = 0;
  // Reads the job's status texts (under the job's lock) and shows them.
  virtual void ShowLabels() = 0;
  virtual void HideMainWindow() {}
  virtual void ShowMainWindow() {}
};

class QtJobWindow : public QObject, public JobWindow {
 public:
  explicit QtJobWindow(JobView& view, QObject* parent = nullptr);

  void Detach();

  // Posted.
  void SetProgress(int position, int range) override;
  void SetMarquee(bool on) override;
  void SetTimes(int elapsed_seconds, int expected_seconds) override;
  void SetOverallProgress(std::int64_t position, std::int64_t range) override;
  void SetBufferProgress(std::int64_t used, std::int64_t total) override;
  void EnableCancel(bool enabled) override;
  void RefreshLabels() override;
  void HideMainWindow() override;
  void ShowMainWindow() override;

  // Sent.
  Answer Ask(const Question& question) override;
  bool ConfirmFileList(const FileListRequest& request) override;
  bool SaveFile(const SaveFileRequest& request, std::string& path) override;

 private:
  template <typename Request>
  void Post(Request request);
  // `unanswered` is the answer of a request the detached view never saw.
  template <typename Result, typename Request>
  Result Send(Request request, Result unanswered);

  JobView& view_;
  bool detached_ = false;  // GUI thread only
};
