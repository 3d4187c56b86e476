/*
 * Runs one piece of work on a std::thread and queues Join onto this object's thread, where the
 * join, the done function and Finished follow in that order. WaitWithEvents runs a local event
 * loop until Finished, so the GUI keeps answering the worker.
 */
#include "ui/qt/job_thread.h"

#include <utility>

#include <QEventLoop>
#include <QMetaObject>

JobThread::JobThread(QObject* parent) : QObject(parent) {}

JobThread::~JobThread() { WaitWithEvents(); }

bool JobThread::Start(std::function<void()> work, std::function<void()> done) {
  if (running_) return false;
  running_ = true;
  done_ = std::move(done);
  thread_ = std::thread([this, work = std::move(work)] {
    work();
    QMetaObject::invokeMethod(this, [this] { Join(); }, Qt::QueuedConnection);
  });
  return true;
}

void JobThread::Join() {
  thread_.join();
  running_ = false;
  // done_ is moved out and cleared before the call, so a done function that calls Start can set a
  // new one.
  std::function<void()> done = std::move(done_);
  done_ = nullptr;
  if (done) done();
  emit Finished();
}

void JobThread::WaitWithEvents() {
  if (!running_) return;
  QEventLoop loop;
  connect(this, &JobThread::Finished, &loop, &QEventLoop::quit);
  loop.exec();
}
