/*
 * Fills a task store with three tasks, then shows the main window, each of the five task editor
 * pages, the item selector and the About box, passing each to `save` under its file name. Those
 * eight calls match kTaskWindowShots. The editor starts on its first page and is moved on with
 * OnNext after each shot. Before the third page is saved, its confirmation field gets the
 * archive's password so that page shows the two entries filled in.
 */
#include "ui/qt/screenshots/task_windows.h"

#include <filesystem>

#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>

#include "tasks/password.h"
#include "tasks/settings.h"
#include "tasks/task_store.h"
#include "ui/qt/about_dlg.h"
#include "ui/qt/main_frame.h"
#include "ui/qt/task_edit_dlg.h"

namespace {

// Starts from NewTaskDefaults so every field not set here keeps its default; Source holds the
// single folder given.
tasks::BackupTask Task(const char* name, int type, const std::string& source, const std::string& destination) {
  tasks::BackupTask task = tasks::NewTaskDefaults();
  task.Name = name;
  task.Type = type;
  task.Source = {source};
  task.Destination = destination;
  return task;
}

}  // namespace

void SaveTaskWindows(const orvtest::ScratchDir& scratch,
                     const std::function<void(QWidget&, const char*)>& save) {
  const std::string source = scratch / "src";
  const std::string destination = scratch / "dst";
  tasks::TaskStore store;
  store.OpenStore(tasks::Folders().task);
  tasks::BackupTask daily = Task("毎日のバックアップ", tasks::MirrorGenerations, source, destination);
  daily.Description = "写真と書類を毎晩バックアップ";
  daily.LastBackup = "2026/12/13 02:30:00";
  daily.LastBackupEnd = "2026/12/13 02:31:12";
  daily.ExcludeExtensions = {"tmp", "bak"};
  daily.ExcludeAttributes = 0x02;
  // This task is added straight from Task(), so it has only the defaults plus a name with markup
  // characters.
  store.AddTask(Task("アーカイブ <週次> & 月次", tasks::ZipArchive, source, destination));
  tasks::BackupTask archive = Task("QVA 保管庫", tasks::QvaArchive, source, destination);
  archive.SaveGeneration = 5;
  archive.Encryption = tasks::QveEncrypted;
  archive.Password = tasks::ScramblePassword("secret-pass");
  archive.MinimumSize = 1025;
  store.AddTask(archive);
  // daily is added only after its extra fields are set, so the stored copy carries its
  // description, times and exclusions.
  store.AddTask(daily);

  CMainFrame frame(store, {});
  frame.show();
  save(frame, "main_window");

  CTaskEditDlg editor(archive, true, [](const std::string&) { return true; });
  editor.show();
  const char* pages[] = {"task_edit_1_general", "task_edit_2_backup", "task_edit_3_password",
                         "task_edit_4_include", "task_edit_5_exclude"};
  for (int page = 0; page < 5; ++page) {
    if (page == 2) editor.findChild<QLineEdit*>("confirmation")->setText("secret-pass");
    save(editor, pages[page]);
    // The check `page < 4` keeps OnNext off the last page, where it would finish the editor
    // instead of turning a page.
    if (page < 4) editor.OnNext();
  }

  CSelectItemDlg select(daily, CSelectItemDlg::FolderNames);
  // Checks the first folder name if the sources gave any, so the shot shows a checked row; an
  // empty list is shown as it is.
  if (select.list()->count() > 0) select.list()->item(0)->setCheckState(Qt::Checked);
  select.show();
  save(select, "select_item");

  CAboutDlg about;
  about.show();
  save(about, "about");
}
