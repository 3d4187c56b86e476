// The launcher progress: each job progress code as the properties of the
// launcher entry's Update signal, and no failure where no session bus runs.

#include <QtTest>

#include "engine/job_window.h"
#include "ui/qt/launcher_progress.h"

class LauncherProgressTest : public QObject {
  Q_OBJECT

 private slots:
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

  void NoListenerIsNoError() {
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    qtui::SetTaskbarProgress(1, 2);
    qtui::SetTaskbarProgress(0, kProgressNone);
  }
};

QTEST_MAIN(LauncherProgressTest)
#include "launcher_progress_test.moc"
