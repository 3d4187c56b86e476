/*
 * Runs a disc image job through its window and hands two windows to `save`: the running job window
 * and the image's save dialog. It builds an ISO-image task over the scratch source, picks the
 * image drive and starts the run. Every modal window runs its own event loop, so a 20 ms timer
 * looks for each new one until the window stops running. The file dialog is saved and accepted
 * with a scratch image path, a message box gets OK or else Cancel, and any other window is
 * rejected.
 */
#include "ui/qt/screenshots/disc_windows.h"

#include <filesystem>
#include <string>

#include <QApplication>
#include <QComboBox>
#include <QEventLoop>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include "disc/burn_dlg.h"
#include "ui/qt/burn_dlg_window.h"
#include "ui/qt/file_list_dlg.h"

namespace {

// A nested loop keeps timers and posted updates running while the caller waits `ms` milliseconds.
void Pause(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

}  // namespace

void SaveDiscWindows(const orvtest::ScratchDir& scratch,
                     const std::function<void(QWidget&, const char*)>& save) {
  tasks::BackupTask task;
  task.Name.append("月例ディスク");
  task.Type = tasks::IsoImage;
  task.Source = {scratch / "src"};
  task.Destination = scratch / "dst";
  task.IncludeAttributes = 0xFFFFFFFF;
  const std::string image = scratch / "月例ディスク-1.iso";
  discjob::CBurnDlg job(task, nullptr);
  BurnDlgWindow window(job, false);
  window.show();
  window.DriveList().setCurrentIndex(
      window.DriveList().findText(QStringLiteral("Image DVD+R 4.7GB"), Qt::MatchEndsWith));
  window.StartRun();

  // A timer answers each modal window, because a modal window runs its own loop.
  QPointer<QWidget> last;
  QEventLoop loop;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (!window.Running()) {
      loop.quit();
      return;
    }
    QWidget* modal = QApplication::activeModalWidget();
    // `last` stops one modal window from being handled on every tick; being a QPointer, it turns
    // null once that window is deleted.
    if (!modal || modal == last || !modal->isVisible()) return;
    last = modal;
    if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
      Pause(1500);  // the job window's labels refresh once a second
      save(window, "disc_job_running");
      save(*dialog, "save_image_dialog");
      dialog->selectFile(QString::fromStdString(image));
      QMetaObject::invokeMethod(dialog, "accept");
    } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
      box->button(box->standardButtons() & QMessageBox::Ok ? QMessageBox::Ok : QMessageBox::Cancel)
          ->click();
    } else {
      QMetaObject::invokeMethod(modal, "reject");
    }
  });
  poll.start(20);
  loop.exec();
}
