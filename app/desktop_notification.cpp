#include "app/desktop_notification.h"

#include <cstdlib>

#include "platform/session/desktop_notice.h"

namespace app {
namespace {

// A notification server that does not answer must not hold up the end of a run.
constexpr int kCallTimeoutMs = 5000;

std::string EscapeMarkup(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '&') out += "&amp;";
    else if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else out += c;
  }
  return out;
}

}  // namespace

std::string NoticeSummary(const RunNotice& notice) {
  return "Orvandel: " + notice.task_name + ": " + notice.outcome;
}

std::string NoticeBody(const RunNotice& notice, bool markup) {
  std::string body;
  if (!notice.skipped_paths.empty()) {
    body += std::to_string(notice.skipped_paths.size()) + " skipped:\n";
    for (std::size_t i = 0; i < notice.skipped_paths.size() && i < kNoticeSkippedShown; ++i)
      body += notice.skipped_paths[i] + "\n";
    if (notice.skipped_paths.size() > kNoticeSkippedShown)
      body += "and " + std::to_string(notice.skipped_paths.size() - kNoticeSkippedShown) + " more\n";
  }
  if (!notice.log_path.empty()) body += "Log: " + notice.log_path + "\n";
  if (!body.empty()) body.pop_back();
  return markup ? EscapeMarkup(body) : body;
}

bool SendDesktopNotification(const RunNotice& notice) {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (!address || !*address) return false;
  plat::DesktopNotice desktop_notice;
  desktop_notice.application = "Orvandel";
  desktop_notice.icon = "drive-harddisk";
  desktop_notice.summary = NoticeSummary(notice);
  desktop_notice.body = NoticeBody(notice, false);
  desktop_notice.markup_body = NoticeBody(notice, true);
  desktop_notice.critical = notice.failed;
  return plat::SendDesktopNotice(address, desktop_notice, kCallTimeoutMs);
}

}  // namespace app
