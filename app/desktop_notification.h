#pragma once
// Tells the desktop when an unattended run needs the user's attention: one
// org.freedesktop.Notifications Notify call on the session bus, sent by the
// headless front end after a run that failed, was cancelled or skipped files.
// A run never depends on it: without a session bus, without a notification
// server, or when the call fails, nothing is shown and nothing is reported.

#include <cstddef>
#include <string>
#include <vector>

namespace app {

struct RunNotice {
  std::string task_name;
  std::string outcome;                     // "failed", "cancelled", ...
  bool failed = false;                     // shown as critical
  std::vector<std::string> skipped_paths;  // all of them; the body shows the first few
  std::string log_path;                    // empty when the run had no log
};

// How many skipped files the body names before "and N more".
inline constexpr std::size_t kNoticeSkippedShown = 5;

std::string NoticeSummary(const RunNotice& notice);
// With `markup`, "&", "<" and ">" are escaped for servers that read the body
// as markup (file names are outside text).
std::string NoticeBody(const RunNotice& notice, bool markup);

// Sends the notice when DBUS_SESSION_BUS_ADDRESS names a bus; true when a
// notification server accepted it. Waits at most a few seconds.
bool SendDesktopNotification(const RunNotice& notice);

}  // namespace app
