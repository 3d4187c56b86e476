#pragma once
// JobThread: runs one piece of work (a job's Run, a restore) on a thread of
// its own and hands the end back to the GUI thread, which keeps running its
// event loop meanwhile -- the Qt form of "wait for the worker while
// dispatching messages". The done function runs on the GUI thread after the
// thread has been joined.
//
// Created, started and destroyed on the GUI thread. Destroying it while the
// work still runs waits for the end with the event loop running, so that a
// worker blocked in a sent request is still answered.

#include <functional>
#include <thread>

#include <QObject>

class JobThread : public QObject {
  Q_OBJECT

 public:
  explicit JobThread(QObject* parent = nullptr);
  ~JobThread() override;

  // False while a piece of work is running.
  bool Start(std::function<void()> work, std::function<void()> done);
  bool Running() const { return running_; }
  // Runs the event loop until the running work has ended (and its done
  // function has run).
  void WaitWithEvents();

 signals:
  void Finished();

 private:
  void Join();

  std::thread thread_;
  std::function<void()> done_;
  bool running_ = false;  // GUI thread only
};
