#pragma once
// The running copy's side of a second start: it watches the instance socket
// on the GUI thread, brings the main window to the front for every second
// start, and runs the handed-over command line unless the main window is
// busy (a job or a dialog of this copy is open), in which case the second
// start is told so and shows the warning. The answer goes out before the
// command line runs, so the second start never waits for a job.

#include <functional>
#include <string>

#include <QObject>

#include "platform/session/single_instance.h"

class CMainFrame;
class QSocketNotifier;

class HandOverReceiver : public QObject {
 public:
  using Runner = std::function<void(const std::string& command_line)>;

  HandOverReceiver(plat::PrimaryInstance& instance, CMainFrame& frame, Runner run);

 private:
  void OnReadable();
  bool MainWindowBusy() const;

  plat::PrimaryInstance& instance_;
  CMainFrame& frame_;
  Runner run_;
  QSocketNotifier* notifier_;
};
