// Shows each window in a typical state and saves one PNG per window into the
// folder named by the first argument, so that a reviewer can look at every
// window without clicking: the folder job window mid-run, the file list of a
// few hundred files, the completion box, the skipped list, the general
// settings, the restore window, and the disc job window during an image run
// with its save dialog. Works on any Qt platform (xcb under
// xvfb-run, or offscreen). Data lives in a scratch folder removed at the end.

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include "folder/folder_backup_job.h"
#include "ui/qt/screenshots/disc_windows.h"
#include "ui/qt/screenshots/task_windows.h"
#include "support/scratch_dir.h"
#include "tasks/settings.h"
#include "ui/qt/config_dlg.h"
#include "ui/qt/decrypt_dlg_window.h"
#include "ui/qt/error_file_dlg.h"
#include "ui/qt/file_list_dlg.h"
#include "ui/qt/mirror_dlg_window.h"

namespace fs = std::filesystem;

namespace {

std::string out_folder;
int saved = 0;

void Save(QWidget& widget, const char* name) {
  QCoreApplication::processEvents();
  const std::string path = out_folder + "/" + name + ".png";
  if (widget.grab().save(QString::fromStdString(path))) {
    std::printf("%s\n", path.c_str());
    ++saved;
  } else {
    std::fprintf(stderr, "window_screenshots: cannot write %s\n", path.c_str());
  }
}

// Runs the event loop for `ms` milliseconds.
void Pause(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

// Calls `act` with each new modal window until `running` turns false. A
// timer looks, because a modal window runs its own event loop.
void WhileModal(const std::function<void(QWidget*)>& act, const std::function<bool()>& running) {
  QPointer<QWidget> last;
  QEventLoop loop;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (!running()) {
      loop.quit();
      return;
    }
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || modal == last || !modal->isVisible()) return;
    last = modal;
    act(modal);
  });
  poll.start(20);
  loop.exec();
}

void MakeSource(const orvtest::ScratchDir& scratch) {
  const char* folders[] = {"写真/2026", "書類/見積書", "music", "projects/orvandel/src"};
  for (int i = 0; i < 320; ++i) {
    std::string name = "src/";
    name.append(folders[i % 4]).append("/ファイル_").append(std::to_string(i)).append(".dat");
    orvtest::WriteAll(scratch.path() / name, std::string(static_cast<std::size_t>(100 + i * 37), 'x'));
  }
  fs::create_directories(scratch.path() / "dst");
}

void FolderJob(const orvtest::ScratchDir& scratch) {
  tasks::BackupTask task;
  task.Name.append("毎日のバックアップ");
  task.Type = tasks::MirrorGenerations;
  task.Source = {scratch / "src"};
  task.Destination = scratch / "dst";
  task.IncludeAttributes = 0xFFFFFFFF;
  folderjob::FolderBackupJob job(task, nullptr);
  MirrorDlgWindow window(job, task, false);
  window.show();
  window.ConfirmBox().setChecked(true);
  window.StartRun();
  WhileModal(
      [&](QWidget* modal) {
        if (auto* list = qobject_cast<CFileListDlg*>(modal)) {
          Pause(1500);  // the job window's labels refresh once a second
          Save(window, "mirror_job_running");
          Save(*list, "file_list");
          list->accept();
        } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
          Save(*box, "message_box");
          box->button(QMessageBox::Ok)->click();
        } else {
          QMetaObject::invokeMethod(modal, "reject");
        }
      },
      [&] { return window.Running(); });
}

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: window_screenshots OUTPUT_FOLDER\n");
    return 2;
  }
  out_folder = argv[1];
  fs::create_directories(out_folder);

  orvtest::ScratchDir scratch;
  tasks::InitializeSettings(tasks::ResolveProgramFolders());
  MakeSource(scratch);
  FolderJob(scratch);

  CErrorFileDlg skipped({{"/home/user/書類/見積書/ロック中.xlsx", 32},
                         {"/home/user/写真/2026/アクセス不可.jpg", 5},
                         {"/home/user/.cache/socket", 0x80070020}});
  skipped.show();
  Save(skipped, "skipped_files");

  CConfigDlg settings;
  settings.show();
  Save(settings, "settings");

  DecryptDlgWindow restore;
  restore.PasswordEdit().setText("password");
  restore.show();
  Save(restore, "restore");

  SaveTaskWindows(scratch, Save);
  SaveDiscWindows(scratch, Save);

  return saved == 6 + kTaskWindowShots + kDiscWindowShots ? 0 : 1;
}
