/*
 * Carries each JobWindow call of a worker thread to the GUI thread that owns this object. Post
 * queues the request and returns at once; Send queues it and blocks until it has run, then returns
 * its answer. Both wrap the request in a check of detached_, made when it runs on the GUI thread,
 * so Detach also drops requests that were already queued.
 */
#include "ui/qt/qt_job_window.h"

#include <utility>

#include <QMetaObject>
#include <QThread>

QtJobWindow::QtJobWindow(JobView& view, QObject* parent) : QObject(parent), view_(view) {}

void QtJobWindow::Detach() { detached_ = true; }

template <typename Request>
void QtJobWindow::Post(Request request) {
  // The request is moved into the lambda, so the values it captured outlive the caller's frame;
  // queued with `this` as context, it is dropped if this object is destroyed first.
  auto guarded = [this, request = std::move(request)] {
    if (!detached_) request();
  };
  if (QThread::currentThread() == thread())
    guarded();
  else
    QMetaObject::invokeMethod(this, std::move(guarded), Qt::QueuedConnection);
}

// A blocking queued call from the GUI thread to itself would never return,
// hence the direct call there. If this object is destroyed with the call
// still queued, Qt releases the waiting worker and the answer stays
// `unanswered`.
template <typename Result, typename Request>
Result QtJobWindow::Send(Request request, Result unanswered) {
  Result answer = unanswered;
  // Capturing request and answer by reference works only because the caller waits: both live in
  // this frame until the blocking call returns.
  auto guarded = [this, &request, &answer] {
    if (!detached_) answer = request();
  };
  if (QThread::currentThread() == thread())
    guarded();
  else
    QMetaObject::invokeMethod(this, guarded, Qt::BlockingQueuedConnection);
  return answer;
}

void QtJobWindow::SetProgress(int position, int range) {
  Post([this, position, range] { view_.ShowProgress(position, range); });
}

void QtJobWindow::SetMarquee(bool on) {
  Post([this, on] { view_.ShowMarquee(on); });
}

void QtJobWindow::SetTimes(int elapsed_seconds, int expected_seconds) {
  Post([this, elapsed_seconds, expected_seconds] {
    view_.ShowTimes(elapsed_seconds, expected_seconds);
  });
}

void QtJobWindow::SetOverallProgress(std::int64_t position, std::int64_t range) {
  Post([this, position, range] { view_.ShowOverallProgress(position, range); });
}

void QtJobWindow::SetBufferProgress(std::int64_t used, std::int64_t total) {
  Post([this, used, total] { view_.ShowBufferProgress(used, total); });
}

void QtJobWindow::EnableCancel(bool enabled) {
  Post([this, enabled] { view_.ShowCancelEnabled(enabled); });
}

void QtJobWindow::RefreshLabels() {
  Post([this] { view_.ShowLabels(); });
}

void QtJobWindow::HideMainWindow() {
  Post([this] { view_.HideMainWindow(); });
}

void QtJobWindow::ShowMainWindow() {
  Post([this] { view_.ShowMainWindow(); });
}

Answer QtJobWindow::Ask(const Question& question) {
  // A detached view answers Cancel here, as if the user had cancelled; the file list and the save
  // dialog answer false.
  return Send([this, &question] { return view_.ShowQuestion(question); }, Answer::Cancel);
}

bool QtJobWindow::ConfirmFileList(const FileListRequest& request) {
  return Send([this, &request] { return view_.ShowFileList(request); }, false);
}

bool QtJobWindow::SaveFile(const SaveFileRequest& request, std::string& path) {
  return Send([this, &request, &path] { return view_.ShowSaveFile(request, path); }, false);
}
