// The launcher progress: each job progress code as the properties of the
// launcher entry's Update signal, and the signal reaching a listener.

#include <QDBusConnection>
#include <QProcess>
#include <QtTest>

#include "engine/job_window.h"
#include "ui/qt/launcher_progress.h"

// Collects the Update signals that reach a listener on a private bus, through OnUpdate, for the
// first slot to check.
class LauncherProgressTest : public QObject {
  Q_OBJECT

 public slots:
  // Entries are stored in arrival order, so index 0 belongs to the first SetTaskbarProgress call
  // that produced a signal.
  void OnUpdate(const QString& uri, const QVariantMap& properties) {
    uris.push_back(uri);
    updates.push_back(properties);
  }

 private slots:
  // A private session bus with a listener, as a dock would listen.
  void ListenerReceivesTheUpdateSignal() {
    QProcess bus;
    // With --nofork the bus stays this QProcess's own child, so kill() below ends it;
    // --print-address=1 writes its address to stdout as the first line read below.
    bus.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
    if (!bus.waitForStarted(10000)) QSKIP("no dbus-daemon on this machine");
    QVERIFY(bus.waitForReadyRead(10000));
    const QString address = QString::fromUtf8(bus.readLine()).trimmed();
    // The code under test reaches this bus only through the session bus address variable, so it
    // must be set before SetTaskbarProgress runs.
    qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
    QDBusConnection listener = QDBusConnection::connectToBus(address, "listener");
    QVERIFY(listener.isConnected());
    // Empty service and path match any sender and object that emits Update on that interface.
    QVERIFY(listener.connect(QString(), QString(), "com.canonical.Unity.LauncherEntry", "Update", this,
                             SLOT(OnUpdate(QString, QVariantMap))));
    qtui::SetTaskbarProgress(3, 4);
    qtui::SetTaskbarProgress(0, kProgressError);
    // The signals arrive through the event loop, so QTRY polls until both are seen; 3 of 4 then
    // gives 0.75.
    QTRY_COMPARE(updates.size(), 2);
    QCOMPARE(uris[0], QString("application://orvandel.desktop"));
    QCOMPARE(updates[0].value("progress").toDouble(), 0.75);
    QCOMPARE(updates[1].value("urgent").toBool(), true);
    QDBusConnection::disconnectFromBus("listener");
    bus.kill();
    bus.waitForFinished();
  }

  // A position past the range, 12 of 10, is clamped to 1.0; paused and error stay visible without
  // a value, and only error is urgent.
  void ProgressCodesBecomeLauncherProperties() {
    struct Case {
      int position;
      int range;
      bool visible;
      bool urgent;
      double progress;  // < 0: no progress value
    };
    const Case cases[] = {
        {0, kProgressNone, false, false, -1},  {5, 10, true, false, 0.5},
        {12, 10, true, false, 1.0},            {0, kProgressPaused, true, false, -1},
        {0, kProgressError, true, true, -1},   {0, kProgressIndeterminate, false, false, -1},
    };
    for (const Case& c : cases) {
      const QVariantMap properties = qtui::LauncherEntryProperties(c.position, c.range);
      QCOMPARE(properties.value("progress-visible").toBool(), c.visible);
      QCOMPARE(properties.value("urgent").toBool(), c.urgent);
      QCOMPARE(properties.contains("progress"), c.progress >= 0);
      if (c.progress >= 0) QCOMPARE(properties.value("progress").toDouble(), c.progress);
    }
  }

 private:
  std::vector<QString> uris;
  std::vector<QVariantMap> updates;
};

QTEST_MAIN(LauncherProgressTest)
#include "launcher_progress_test.moc"
