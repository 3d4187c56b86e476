#include "app/desktop_notification.h"

#include <cstdlib>
#include <optional>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QStringList>
#include <QVariantMap>

namespace app {
namespace {

constexpr char kService[] = "org.freedesktop.Notifications";
constexpr char kPath[] = "/org/freedesktop/Notifications";
constexpr char kInterface[] = "org.freedesktop.Notifications";
constexpr char kConnectionName[] = "orvandel-notification";
// A notification server that does not answer must not hold up the end of a run.
constexpr int kCallTimeoutMs = 5000;
constexpr unsigned char kUrgencyNormal = 1;
constexpr unsigned char kUrgencyCritical = 2;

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

QDBusMessage NotificationsCall(const char* method) {
  return QDBusMessage::createMethodCall(kService, kPath, kInterface, method);
}

bool ServerReadsMarkup(QDBusConnection& bus) {
  const QDBusReply<QStringList> reply = bus.call(NotificationsCall("GetCapabilities"), QDBus::Block, kCallTimeoutMs);
  return reply.isValid() && reply.value().contains("body-markup");
}

bool Notify(QDBusConnection& bus, const RunNotice& notice) {
  QDBusMessage call = NotificationsCall("Notify");
  QVariantMap hints;
  hints.insert("urgency", QVariant::fromValue<uchar>(notice.failed ? kUrgencyCritical : kUrgencyNormal));
  call << QString("Orvandel") << 0u << QString("drive-harddisk")
       << QString::fromStdString(NoticeSummary(notice))
       << QString::fromStdString(NoticeBody(notice, ServerReadsMarkup(bus))) << QStringList() << hints << -1;
  return bus.call(call, QDBus::Block, kCallTimeoutMs).type() == QDBusMessage::ReplyMessage;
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
  // QtDBus wants an application object; a headless run has none.
  std::optional<QCoreApplication> application;
  static int argc = 1;
  static char name[] = "orvandel";
  static char* argv[] = {name, nullptr};
  if (!QCoreApplication::instance()) application.emplace(argc, argv);
  bool sent = false;
  {
    QDBusConnection bus = QDBusConnection::connectToBus(QString::fromUtf8(address), kConnectionName);
    sent = bus.isConnected() && Notify(bus, notice);
  }
  QDBusConnection::disconnectFromBus(kConnectionName);
  return sent;
}

}  // namespace app
