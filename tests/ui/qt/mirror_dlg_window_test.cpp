// The folder job run from its window: options read from the boxes, the file
// list answered on the GUI thread while the worker waits, Cancel pressed
// while the worker waits, and how the window ends.

#include <filesystem>
#include <string>

#include <QCheckBox>
#include <QPushButton>
#include <QtTest>

#include "engine/job/status_text.h"
#include "folder/folder_backup_job.h"
#include "support/modal_script.h"
#include "support/scratch_dir.h"
#include "tasks/settings.h"
#include "ui/qt/file_list_dlg.h"
#include "ui/qt/mirror_dlg_window.h"

namespace fs = std::filesystem;
using orvtest::ModalScript;

namespace {

struct MirrorFixture {
  MirrorFixture() {
    tasks::InitializeSettings(tasks::ResolveProgramFolders());
    orvtest::WriteAll(scratch / "src/a.txt", "alpha");
    orvtest::WriteAll(scratch / "src/sub/b.txt", std::string(5000, 'b'));
    fs::create_directories(scratch / "dst");
    task.Name.append("Daily");
    task.Type = tasks::Mirror;
    task.Source = {scratch / "src"};
    task.Destination = scratch / "dst";
    task.IncludeAttributes = 0xFFFFFFFF;
  }
  bool Copied() const { return fs::exists(scratch / "dst/Daily/src/sub/b.txt"); }

  orvtest::ScratchDir scratch;
  tasks::BackupTask task;
};

void WaitForRunEnd(const MirrorDlgWindow& window) {
  while (window.Running()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// Handles the file list: remembers its row count, then continues or cancels.
ModalScript::Handler FileList(int& rows, bool proceed) {
  return [&rows, proceed](QWidget* modal) {
    auto* list = qobject_cast<CFileListDlg*>(modal);
    QVERIFY(list);
    rows = list->Model().rowCount();
    proceed ? list->accept() : list->reject();
  };
}

}  // namespace

class MirrorDlgWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void ConfirmedListRunsTheBackupAndClosesWithOk() {
    MirrorFixture fixture;
    folderjob::FolderBackupJob job(fixture.task, nullptr);
    MirrorDlgWindow window(job, fixture.task, false);
    window.show();
    window.ConfirmBox().setChecked(true);
    int rows = 0;
    ModalScript script({FileList(rows, true), ModalScript::Press(QMessageBox::Ok)});
    QTest::mouseClick(&window.OkButton(), Qt::LeftButton);
    QVERIFY(!window.ConfirmBox().isEnabled());
    WaitForRunEnd(window);

    QCOMPARE(rows, 2);
    QCOMPARE(script.Seen(), (std::vector<std::string>{"CFileListDlg", "QMessageBox"}));
    QCOMPARE(script.Texts(), std::vector<QString>{QString::fromUtf8("処理を完了しました。")});
    QVERIFY(fixture.Copied());
    QCOMPARE(window.result(), int(QDialog::Accepted));
    QVERIFY(!fixture.task.LastBackup.empty());
  }

  // The list's Cancel ends the run without a box; the window stays open for
  // another try.
  void CancelledListLeavesTheWindowOpen() {
    MirrorFixture fixture;
    folderjob::FolderBackupJob job(fixture.task, nullptr);
    MirrorDlgWindow window(job, fixture.task, false);
    window.show();
    window.ConfirmBox().setChecked(true);
    int rows = 0;
    ModalScript script({FileList(rows, false)});
    window.StartRun();
    WaitForRunEnd(window);

    QCOMPARE(script.Seen(), std::vector<std::string>{"CFileListDlg"});
    QVERIFY(!fixture.Copied());
    QVERIFY(window.isVisible());
    QVERIFY(window.OkButton().isEnabled() && window.ConfirmBox().isEnabled());
    QVERIFY(fixture.task.LastBackup.empty());
  }

  // Cancel while a pass runs: the first press asks the job to stop and
  // disables the button, the run ends as cancelled and the window stays.
  // (The source is large enough that the pass is still running when the
  // enabled button is seen; the press comes from the GUI thread at once.)
  void CancelDuringARunStopsIt() {
    MirrorFixture fixture;
    for (int i = 0; i < 3000; ++i) {
      std::string name = "src/many/f";
      name.append(std::to_string(i));
      orvtest::WriteAll(fixture.scratch.path() / name, "x");
    }
    folderjob::FolderBackupJob job(fixture.task, nullptr);
    MirrorDlgWindow window(job, fixture.task, false);
    window.show();
    ModalScript script({ModalScript::Press(QMessageBox::Ok)});
    window.StartRun();
    bool pressed = false;
    bool disabled_after_press = false;
    while (window.Running()) {
      QCoreApplication::processEvents();
      if (!pressed && window.CancelButton().isEnabled()) {
        window.CancelButton().click();
        pressed = true;
        disabled_after_press = !window.CancelButton().isEnabled();
      }
    }

    QVERIFY(pressed && disabled_after_press);
    QCOMPARE(window.LastRun().outcome, folderjob::FolderBackupJob::Outcome::Cancelled);
    QCOMPARE(script.Texts(), std::vector<QString>{QString::fromUtf8("処理はキャンセルされました。")});
    QVERIFY(window.isVisible());
    QVERIFY(window.CancelButton().isEnabled());  // idle again: Cancel now closes
  }

  // A run that ends like a success but backed up nothing it should have
  // says so before the window closes: a missing source also lists the
  // source it could not read; an empty selection is no "completed".
  void RunsThatEndLikeASuccessButAreNotOneSaySo() {
    const struct {
      const char* name;
      bool source_missing;
      folderjob::FolderBackupJob::Outcome outcome;
      std::vector<std::string> seen;
    } cases[] = {
        {"missing source", true, folderjob::FolderBackupJob::Outcome::SourceMissing,
         {"QMessageBox", "CErrorFileDlg"}},
        {"empty source", false, folderjob::FolderBackupJob::Outcome::NothingSelected, {"QMessageBox"}},
    };
    for (const auto& c : cases) {
      MirrorFixture fixture;
      fixture.task.Source = {fixture.scratch / (c.source_missing ? "gone" : "empty")};
      fs::create_directories(fixture.scratch / "empty");
      folderjob::FolderBackupJob job(fixture.task, nullptr);
      MirrorDlgWindow window(job, fixture.task, false);
      window.show();
      ModalScript script({ModalScript::Press(QMessageBox::Ok),
                          [](QWidget* modal) { QMetaObject::invokeMethod(modal, "accept"); }});
      window.StartRun();
      WaitForRunEnd(window);

      QCOMPARE(window.LastRun().outcome, c.outcome);
      QVERIFY2(script.Seen() == c.seen, c.name);
      QCOMPARE(script.Texts().front(),
               QString::fromStdString(RunSummaryLine("Daily", window.LastRun())));
      QVERIFY(!window.isVisible());
    }
  }

  // Run at once (the command line's /r): starts when shown, no completion
  // box, and the window closes even after a failure.
  void RunAtOnceStartsWhenShownAndClosesAfterAFailure() {
    MirrorFixture fixture;
    fixture.task.Destination = fixture.scratch / "missing/dst";
    fs::create_directories(fixture.scratch / "missing");
    fs::permissions(fixture.scratch / "missing", fs::perms::owner_read | fs::perms::owner_exec);
    tasks::CCommandLine options;
    folderjob::FolderBackupJob job(fixture.task, &options);
    MirrorDlgWindow window(job, fixture.task, true);
    ModalScript script({ModalScript::Press(QMessageBox::Ok)});  // the fatal error
    QSignalSpy finished(&window, &QDialog::finished);
    window.show();
    QVERIFY(finished.wait(60000));
    fs::permissions(fixture.scratch / "missing", fs::perms::owner_all);

    QCOMPARE(window.result(), int(QDialog::Rejected));
    QCOMPARE(window.LastRun().outcome, folderjob::FolderBackupJob::Outcome::Failed);
    QCOMPARE(script.Seen(), std::vector<std::string>{"QMessageBox"});
  }

  void TypesEnableTheirOptionsAndLabelsFormat() {
    struct Case {
      std::int32_t type;
      bool acls, streams, links;
    };
    for (const Case& c : {Case{tasks::Mirror, true, true, false},
                          Case{tasks::MirrorGenerations, true, true, true},
                          Case{tasks::ZipArchive, false, false, false},
                          Case{tasks::QvaArchive, false, true, false}}) {
      const MirrorOptionsEnabled enabled = MirrorOptionsEnabledFor(c.type);
      QCOMPARE(enabled.copy_acls, c.acls);
      QCOMPARE(enabled.copy_streams, c.streams);
      QCOMPARE(enabled.no_hard_links, c.links);
    }
    QCOMPARE(ElapsedText(100LL * 3600 * 1000), std::string("100:00:00"));
    QCOMPARE(ElapsedText(3723999), std::string("01:02:03"));
  }
};

QTEST_MAIN(MirrorDlgWindowTest)
#include "mirror_dlg_window_test.moc"
