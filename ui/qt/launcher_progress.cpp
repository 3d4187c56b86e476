#include "ui/qt/launcher_progress.h"

#include <algorithm>

#include <QDBusConnection>
#include <QDBusMessage>

#include "engine/job_window.h"

namespace qtui {
namespace {

constexpr char kAppUri[] = "application://orvandel.desktop";

}  // namespace

QVariantMap LauncherEntryProperties(int position, int range) {
  QVariantMap properties;
  // The launcher has no paused or indeterminate look: a paused bar keeps its
  // place, an indeterminate one shows no figure, an error asks for attention.
  properties["progress-visible"] = range > 0 || range == kProgressPaused || range == kProgressError;
  properties["urgent"] = range == kProgressError;
  if (range > 0) properties["progress"] = std::clamp(static_cast<double>(position) / range, 0.0, 1.0);
  return properties;
}

void SetTaskbarProgress(int position, int range) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return;
  QDBusMessage signal = QDBusMessage::createSignal("/com/canonical/unity/launcherentry/orvandel",
                                                   "com.canonical.Unity.LauncherEntry", "Update");
  signal << QString(kAppUri) << LauncherEntryProperties(position, range);
  bus.send(signal);
}

}  // namespace qtui
