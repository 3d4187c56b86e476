/*
 * Answers every second start that reaches the instance socket and runs what it handed over. Each
 * time the socket is readable, OnReadable takes all pending connections, brings the frame forward,
 * parses the text and answers Refused, Busy or Accepted before anything runs. An accepted command
 * line with a run mode is queued to the event loop and later passed to the Runner given at
 * construction.
 */
#include "ui/qt/hand_over_receiver.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QTimer>

#include "tasks/command_line.h"
#include "ui/qt/main_frame.h"

HandOverReceiver::HandOverReceiver(plat::PrimaryInstance& instance, CMainFrame& frame, Runner run)
    : QObject(&frame),
      instance_(instance),
      frame_(frame),
      run_(std::move(run)),
      notifier_(new QSocketNotifier(instance.listen_fd(), QSocketNotifier::Read, this)) {
  connect(notifier_, &QSocketNotifier::activated, this, &HandOverReceiver::OnReadable);
}

// activeModalWidget covers the whole application, so a dialog that is not the frame's own still
// counts as busy.
bool HandOverReceiver::MainWindowBusy() const {
  return !frame_.isEnabled() || QApplication::activeModalWidget() != nullptr;
}

void HandOverReceiver::OnReadable() {
  // Accept returns empty once no connection is pending, so one notification takes every waiting
  // start.
  while (std::optional<plat::HandOverConnection> connection = instance_.Accept()) {
    frame_.BringToFront();
    int run_mode = tasks::CCommandLine::None;
    try {
      run_mode = tasks::ParseCommandLine(connection->text()).run_mode;
    } catch (const tasks::CommandLineError&) {
      connection->Answer(plat::HandOverAnswer::Refused);
      continue;
    }
    // A command line without a run mode only brings the window forward, so it is accepted even
    // while busy.
    if (run_mode != tasks::CCommandLine::None && MainWindowBusy()) {
      connection->Answer(plat::HandOverAnswer::Busy);
      continue;
    }
    connection->Answer(plat::HandOverAnswer::Accepted);
    // The lambda below copies the text because the connection ends with this loop iteration.
    if (run_mode == tasks::CCommandLine::None) continue;
    // Run from the event loop, not inside this notification: the job window
    // is modal and runs its own loop.
    QTimer::singleShot(0, this, [this, text = connection->text()] { run_(text); });
  }
}
