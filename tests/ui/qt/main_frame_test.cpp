// The main window: the summary page of a task, the tab rules when tasks
// come and go, the commands that need a task, and the hand-over of a second
// start (accepted when idle, refused while a modal dialog is open).

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QTimer>
#include <QToolBar>
#include <QtTest>

#include "platform/session/single_instance.h"
#include "support/modal_script.h"
#include "support/scratch_dir.h"
#include "tasks/schedule.h"
#include "tasks/settings.h"
#include "tasks/task_store.h"
#include "ui/qt/hand_over_receiver.h"
#include "ui/qt/main_frame.h"
#include "ui/qt/task_view.h"

namespace {

// kHead, Heading and Item rebuild the exact markup BuildSummaryHtml must produce, so a change to
// any attribute or spacing there has to be made here too.
const std::string kHead =
    "<html><body style=\"font-family: Meiryo, MS P Gothic;\"><table cellpadding=0 cellspacing=0 width=640>";
std::string Heading(const std::string& text) {
  return "<tr><td colspan=2 style=\"font-size: 12pt; font-weight: bold; padding: 4px 4px 4px 4px;\" "
         "bgcolor=#aaccff>" + text + "</td></tr>";
}
// The value goes in unchanged, so callers pass text already escaped, as in "A&lt;b&gt;&amp;c"; the
// label is followed by a space inside its cell.
std::string Item(const std::string& label, const std::string& value) {
  return "<tr><td style=\"font-size: 10pt; padding: 2px 8px 2px 2px;\" valign=top align=right width=160 "
         "bgcolor=#bbddff>" + label + " </td><td style=\"font-size: 10pt; padding: 2px 2px 2px 4px;\" "
         "valign=top>" + value + "</td></tr>";
}

// A minimal Mirror task with one source and the given name and destination, enough for the store
// and tab checks.
tasks::BackupTask NamedTask(const std::string& name, const std::string& destination) {
  tasks::BackupTask task = tasks::NewTaskDefaults();
  task.Name = name;
  task.Type = tasks::Mirror;
  task.Source = {"/src/a"};
  task.Destination = destination;
  return task;
}

// A task store in a scratch home folder.
struct ScratchStore {
  // The scratch member is declared before store, so it exists before the settings are initialized
  // here, and the store opens the task folder those settings give.
  ScratchStore() {
    tasks::InitializeSettings(tasks::ResolveProgramFolders());
    store.OpenStore(tasks::Folders().task);
  }
  orvtest::ScratchDir scratch;
  tasks::TaskStore store;
};

// Answers the next message box with `button` once it is shown.
void AnswerNextBox(QMessageBox::StandardButton button) {
  // With a delay of zero the click runs once the event loop turns, which happens inside the box's
  // own loop; if no message box is the active modal widget it does nothing.
  QTimer::singleShot(0, [button] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box) box->button(button)->click();
  });
}

}  // namespace

class MainFrameTest : public QObject {
  Q_OBJECT

 private slots:
  // Every field set, so the full summary is compared at once: markup characters escaped in name,
  // description, sources and paths, the generation count after the ZIP type, 1024 kept as bytes
  // and 1025 shown as 1.001 KB (1025 / 1024 is about 1.00098).
  void SummaryPageOfAWholeTask() {
    tasks::BackupTask task = tasks::NewTaskDefaults();
    task.Name = "A<b>&c";
    task.Type = tasks::ZipArchive;
    task.SaveGeneration = 5;
    task.Description = "\"quoted\"";
    task.LastBackup = "2026/01/02 03:04:05";
    task.LastBackupEnd = "2026/01/02 03:05:00";
    task.Source = {"/data/x&y", "/data/<z>"};
    task.Destination = "/backup";
    task.Encryption = tasks::QveEncrypted;
    task.ModifiedOnly = true;
    task.IncludeAttributes = 0x20;
    task.MinimumSize = 1024;
    task.MaximumSize = 1025;
    task.ExcludeExtensions = {"tmp", "bak"};
    task.ExcludeDirectories = {"cache"};
    task.ExcludePaths = {"/data/x&y/skip", "/data/q"};
    task.ExcludeAttributes = 0x06;
    const std::string expected =
        kHead + Heading("概要") + Item("タスク名", "A&lt;b&gt;&amp;c") +
        Item("タスク種別", "ZIPアーカイブの作成 - 5 世代") + Item("説明", "&quot;quoted&quot;") +
        Item("前回のバックアップ日時", "2026/01/02 03:04:05 ～ 2026/01/02 03:05:00") +
        Heading("バックアップ対象") + Item("バックアップ元", "/data/x&amp;y<br>/data/&lt;z&gt;") +
        Item("バックアップ先", "/backup") + Item("符号化", "暗号化") +
        Item("タイムスタンプ", "前回のバックアップ日時以降に更新されたファイルのみ") +
        Item("ファイル属性", "アーカイブ属性のみ") + Item("最小ファイルサイズ", "1024 B") +
        Item("最大ファイルサイズ", "1.001 KB") + Heading("除外指定") + Item("拡張子", "tmp;bak") +
        Item("フォルダ", "cache") + Item("パス", "/data/x&amp;y/skip<br>/data/q") +
        Item("ファイル属性", "隠しファイル システムファイル") + "</table></body></html>";
    QCOMPARE(qtui::BuildSummaryHtml(task), expected);
  }

  void AScheduledTaskShowsItsScheduleAfterTheOtherRows() {
    orvtest::ScratchDir config;
    // Points the user config folder at a scratch folder, so the schedule units are written there
    // and read back from there by BuildSummaryHtml.
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(config.path().string()));
    tasks::BackupTask task = NamedTask("日次 <b>", "/d");
    const std::string unscheduled = qtui::BuildSummaryHtml(task);
    QVERIFY(unscheduled.find("スケジュール") == std::string::npos);
    std::string error;
    QVERIFY(tasks::WriteScheduleUnits(tasks::UserUnitFolder(), task.Name, {tasks::Schedule::Daily, 0, 2, 30},
                                      {"/usr/bin/orvandel", ""}, error));
    const std::string scheduled = qtui::BuildSummaryHtml(task);
    // Unset before the checks, so a failed check does not leave the variable set for later slots.
    qunsetenv("XDG_CONFIG_HOME");
    const std::string tail = Item("スケジュール", "daily 02:30") + "</table></body></html>";
    // The schedule row is checked as the last row, right before the closing tags, not just
    // somewhere in the page.
    QVERIFY2(scheduled.size() > tail.size() && scheduled.compare(scheduled.size() - tail.size(), tail.size(), tail) == 0,
             scheduled.c_str());
  }

  // The generation count follows the type text only for ZIP and QVA archives: 3 generations for
  // media writing or mirroring with generations adds nothing, while 2 for QVA adds " - 2 世代";
  // media writing shows a fixed destination text in place of "/d".
  void SummaryValuesPerType() {
    struct Case {
      int type;
      int generations;
      const char* type_text;
      const char* destination;
    };
    const Case cases[] = {
        {tasks::MediaWrite, 3, "メディアへ書き込む", "メディア"},
        {tasks::Mirror, 0, "ミラーリング", "/d"},
        {tasks::MirrorGenerations, 3, "ミラーリング＋世代管理", "/d"},
        {tasks::IsoImage, 0, "ISO形式ディスクイメージの作成", "/d"},
        {tasks::ZipArchive, 0, "ZIPアーカイブの作成", "/d"},
        {tasks::QvaArchive, 2, "QVAアーカイブの作成 - 2 世代", "/d"},
    };
    for (const Case& c : cases) {
      tasks::BackupTask task = tasks::NewTaskDefaults();
      task.Type = c.type;
      task.SaveGeneration = c.generations;
      task.Destination = "/d";
      const std::string html = qtui::BuildSummaryHtml(task);
      QVERIFY2(html.find(Item("タスク種別", c.type_text)) != std::string::npos, c.type_text);
      QVERIFY(html.find(Item("バックアップ先", c.destination)) != std::string::npos);
      // A task that never ran shows only the separator; no sizes means "not specified".
      QVERIFY(html.find(Item("前回のバックアップ日時", " ～ ")) != std::string::npos);
      QVERIFY(html.find(Item("最小ファイルサイズ", "指定なし")) != std::string::npos);
    }
  }

  void CreatingATaskSelectsItsTabAndDeletingTheLastDisablesTheTaskCommands() {
    ScratchStore home;
    tasks::TaskStore& store = home.store;
    QVERIFY(store.AddTask(NamedTask("first", "/d1")));
    QVERIFY(store.AddTask(NamedTask("second & <more>", "/d2")));

    int editor_calls = 0;
    qtui::MainCommands commands;
    // The editor stub refuses edits of existing tasks and fills in "third" for a new one, so only
    // the new-task path can change the store here.
    commands.edit_task = [&](QWidget*, tasks::BackupTask& task, bool is_new) {
      ++editor_calls;
      if (!is_new) return false;
      task = NamedTask("third", "/d3");
      return true;
    };
    CMainFrame frame(store, commands);
    // The window's default size.
    QCOMPARE(frame.size(), QSize(720, 800));
    QCOMPARE(frame.view()->tabs()->count(), 2);
    QCOMPARE(frame.view()->tabs()->currentIndex(), 0);
    // Qt reads a single & in tab text as a mnemonic marker, so the tab doubles it, while the
    // summary below shows the name as it is.
    QCOMPARE(frame.view()->tabs()->tabText(1), QString("second && <more>"));

    frame.view()->tabs()->setCurrentIndex(1);
    QVERIFY(frame.view()->summary()->toPlainText().contains("second & <more>"));

    frame.action(qtui::ID_FILE_NEW)->trigger();
    QCOMPARE(editor_calls, 1);
    QCOMPARE(frame.view()->tabs()->count(), 3);
    QCOMPARE(frame.view()->SelectedIndex(), 2);
    QVERIFY(frame.view()->summary()->toPlainText().contains("/d3"));
    // Creating a task also writes a file named after the task into the task folder.
    QVERIFY(std::filesystem::exists(tasks::Folders().task + "/third.task"));

    // Cancel keeps the task; OK deletes it, and the last tab becomes the selection.
    AnswerNextBox(QMessageBox::Cancel);
    frame.action(qtui::ID_TASK_DELETE)->trigger();
    QCOMPARE(frame.view()->tabs()->count(), 3);
    // After each confirmed deletion the last remaining tab is selected: with 2 left the selection
    // is 1, and with none left it is -1.
    for (int left = 2; left >= 0; --left) {
      AnswerNextBox(QMessageBox::Ok);
      frame.action(qtui::ID_TASK_DELETE)->trigger();
      QCOMPARE(frame.view()->tabs()->count(), left);
      QCOMPARE(frame.view()->SelectedIndex(), left - 1);
    }
    QCOMPARE(store.size(), size_t{0});
    // With no task left, only the commands that need a task are disabled; creating, restoring,
    // settings and about stay enabled.
    for (const qtui::CommandId id : {qtui::ID_TASK_RUN, qtui::ID_TASK_EDIT, qtui::ID_TASK_DELETE})
      QVERIFY(!frame.action(id)->isEnabled());
    for (const qtui::CommandId id : {qtui::ID_FILE_NEW, qtui::ID_RESTORE, qtui::ID_SETTINGS, qtui::ID_APP_ABOUT})
      QVERIFY(frame.action(id)->isEnabled());
  }

  // A task folder that refuses every change (here it has become a file):
  // creating, editing and deleting a task each say so instead of closing as
  // if the change had been made.
  void ChangesTheTaskFolderRefusesAreShown() {
    ScratchStore home;
    tasks::TaskStore& store = home.store;
    QVERIFY(store.AddTask(NamedTask("first", "/d1")));
    qtui::MainCommands commands;
    commands.edit_task = [](QWidget*, tasks::BackupTask& task, bool is_new) {
      if (is_new) task = NamedTask("second", "/d2");
      task.Description = "edited";
      return true;
    };
    CMainFrame frame(store, commands);
    const std::string folder = tasks::Folders().task;
    // The task folder is moved away and a file put at its path, so every later write or removal
    // under it fails.
    std::filesystem::rename(folder, folder + ".gone");
    orvtest::WriteAll(folder, "not a folder");

    // Four boxes in order: the failed create, the failed edit, the delete question, the failed
    // delete.
    orvtest::ModalScript boxes({orvtest::ModalScript::Press(QMessageBox::Ok),
                                orvtest::ModalScript::Press(QMessageBox::Ok),
                                orvtest::ModalScript::Press(QMessageBox::Ok),
                                orvtest::ModalScript::Press(QMessageBox::Ok)});
    frame.action(qtui::ID_FILE_NEW)->trigger();
    frame.action(qtui::ID_TASK_EDIT)->trigger();
    frame.action(qtui::ID_TASK_DELETE)->trigger();  // the question, then the failure
    std::vector<std::string> texts;
    // Only the first line of each box is compared; anything after the first newline is ignored.
    for (const QString& text : boxes.Texts()) texts.push_back(text.section('\n', 0, 0).toStdString());
    QCOMPARE(texts, (std::vector<std::string>{tasks::kTaskNotSaved, tasks::kTaskNotSaved,
                                              "タスク 'first' を削除しますか？", tasks::kTaskNotDeleted}));
    // The failures leave the store and the tabs as they were, with the one task.
    QCOMPARE(store.size(), size_t{1});
    QCOMPARE(frame.view()->tabs()->count(), 1);
  }

  // Tabs in the order of the names whatever the folder's order, each tab
  // showing its own task; a long name cut to a tab of bounded width and shown
  // whole in its tooltip; the summary emptied with the last task.
  void TabsFollowTheNamesAndTheLastDeletionEmptiesTheSummary() {
    ScratchStore home;
    tasks::TaskStore& store = home.store;
    const std::string long_name = "月末の経理書類と写真と動画をまとめて外付けディスクへ保存するための長い名前のタスク";
    // Added out of name order, so the sorted tabs below cannot come from insertion order.
    for (const auto& [name, destination] : {std::pair{"b task", "/db"}, std::pair{"A task", "/da"},
                                            std::pair{long_name.c_str(), "/dl"}, std::pair{"c task", "/dc"}})
      QVERIFY(store.AddTask(NamedTask(name, destination)));
    CMainFrame frame(store, {});
    frame.show();
    QTabBar* tabs = frame.view()->tabs();
    QStringList texts;
    for (int tab = 0; tab < tabs->count(); ++tab) texts << tabs->tabText(tab);
    QCOMPARE(texts, (QStringList{"A task", "b task", "c task", QString::fromStdString(long_name)}));
    QCOMPARE(tabs->currentIndex(), 0);
    QVERIFY(frame.view()->summary()->toPlainText().contains("/da"));
    tabs->setCurrentIndex(1);
    // SelectedIndex is not the tab index: tab 1 is "b task", which was added first, so its
    // selected index is 0.
    QCOMPARE(frame.view()->SelectedIndex(), 0);
    QVERIFY(frame.view()->summary()->toPlainText().contains("/db"));
    // The long name's tab is held under 300 pixels wide while its tooltip keeps the full name.
    QVERIFY(tabs->tabRect(3).width() < 300);
    QCOMPARE(tabs->tabToolTip(3), QString::fromStdString(long_name));

    // One confirmed deletion per task, until the store is empty.
    for (size_t left = store.size(); left > 0; --left) {
      AnswerNextBox(QMessageBox::Ok);
      frame.action(qtui::ID_TASK_DELETE)->trigger();
    }
    QCOMPARE(tabs->count(), 0);
    QCOMPARE(frame.view()->summary()->toPlainText(), QString());
  }

  // Hiding the toolbar from its own context menu unchecks 表示 → ツール バー.
  void TheToolbarItemFollowsTheToolbar() {
    ScratchStore home;
    CMainFrame frame(home.store, {});
    frame.show();
    auto* toolbar = frame.findChild<QToolBar*>("toolbar");
    // Uses the toolbar's own toggle action, as its context menu would, then the menu action the
    // other way, so the sync is checked in both directions.
    toolbar->toggleViewAction()->trigger();
    QVERIFY(toolbar->isHidden());
    QVERIFY(!frame.action(qtui::ID_VIEW_TOOLBAR)->isChecked());
    frame.action(qtui::ID_VIEW_TOOLBAR)->trigger();
    QVERIFY(!toolbar->isHidden());
    QVERIFY(toolbar->toggleViewAction()->isChecked());
  }

  // A second start while a job's window has the main window hidden brings
  // the job's window forward and leaves the main window hidden; after the
  // job the main window comes back where it was, wherever a window manager
  // would have placed it anew.
  void TheMainWindowStepsAsideForAJobAndComesBackWhereItWas() {
    ScratchStore home;
    CMainFrame frame(home.store, {});
    frame.move(300, 200);
    frame.show();
    QDialog job;
    job.setModal(true);
    // WindowAside hides the main window for the job and keeps its position, which Show() puts back
    // after the move to 0, 0 below.
    qtui::WindowAside aside;
    aside.Hide(&frame);
    job.show();
    QTRY_VERIFY(QApplication::activeModalWidget() == &job);
    // While the job's modal dialog is up, BringToFront must not show the hidden main window.
    frame.BringToFront();
    QVERIFY(!frame.isVisible());
    job.close();
    frame.move(0, 0);  // placed anew while hidden
    aside.Show();
    QVERIFY(frame.isVisible());
    QCOMPARE(frame.pos(), QPoint(300, 200));

    // HideMainWindow is a second way to hide, and BringToFront must leave that hidden too until
    // ShowMainWindow.
    frame.HideMainWindow();  // the restore window's way
    frame.BringToFront();
    QVERIFY(!frame.isVisible());
    frame.ShowMainWindow();
    QVERIFY(frame.isVisible());
  }

  void TheSummaryShowsWhatTheRunLeftInTheTask() {
    ScratchStore home;
    tasks::TaskStore& store = home.store;
    QVERIFY(store.AddTask(NamedTask("daily", "/d")));
    qtui::MainCommands commands;
    // The run stub only changes the task it is given, so the summary line can only come from the
    // frame showing that changed task.
    commands.run_task = [&](QWidget*, tasks::BackupTask& task) { task.LastBackup = "2026/02/03 04:05:06"; };
    CMainFrame frame(store, commands);
    frame.action(qtui::ID_TASK_RUN)->trigger();
    QVERIFY(frame.view()->summary()->toPlainText().contains("2026/02/03 04:05:06"));
  }

  void SecondStartHandsOverUnlessAModalDialogIsOpen() {
    ScratchStore home;
    tasks::TaskStore& store = home.store;
    CMainFrame frame(store, {});
    const std::string folder = home.scratch / "run";
    std::filesystem::create_directory(folder);
    // The first copy claims the run folder; the receiver hands each accepted text to the callback,
    // which records it in ran.
    plat::Result<plat::PrimaryInstance> instance = plat::PrimaryInstance::Claim(folder);
    QVERIFY(instance);
    std::vector<std::string> ran;
    HandOverReceiver receiver(*instance, frame, [&](const std::string& text) { ran.push_back(text); });

    // A second start in its own process; its exit code is the answer byte.
    const auto second_start = [&](const std::string& text) {
      // fork makes the second start a real separate process; the child leaves with _exit, skipping
      // the parent's exit handlers, and reports the answer byte or 1 if HandOver failed.
      const pid_t child = fork();
      if (child == 0) {
        const plat::Result<plat::HandOverAnswer> answer = plat::HandOver(folder, text);
        _exit(answer ? static_cast<int>(*answer) : 1);
      }
      // Polling with WNOHANG and qWait keeps this process's event loop turning so the receiver can
      // answer; a blocking waitpid would stop it. Returns -1 if the child did not exit normally.
      int status = 0;
      while (waitpid(child, &status, WNOHANG) == 0) QTest::qWait(10);
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };

    // 'A' means the hand-over was accepted, and the text then reaches the callback.
    QCOMPARE(second_start("orvandel /p task=X"), int('A'));
    QTRY_COMPARE(ran.size(), size_t{1});
    QCOMPARE(ran[0], std::string("orvandel /p task=X"));

    QDialog modal(&frame);
    modal.setModal(true);
    modal.show();
    QTRY_VERIFY(QApplication::activeModalWidget() == &modal);
    // With a modal dialog open the hand-over is refused with 'B', and the text is not run.
    QCOMPARE(second_start("orvandel /r task=X"), int('B'));
    // Without a task to run, the first copy only comes to the front.
    QCOMPARE(second_start("orvandel"), int('A'));
    modal.close();
    // Gives any late delivery time to arrive, so the count of 1 shows neither refused nor
    // task-less start was run.
    QTest::qWait(50);
    QCOMPARE(ran.size(), size_t{1});
  }
};

QTEST_MAIN(MainFrameTest)
#include "main_frame_test.moc"
