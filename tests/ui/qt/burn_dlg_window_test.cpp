// The disc job run from its window: the lists and boxes as the task and the
// command line set them, the options read back from them, the missing
// drive, a whole test-mode run, and an image run whose file is chosen in
// the save dialog.

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include "disc/burn_dlg.h"
#include "support/modal_script.h"
#include "support/scratch_dir.h"
#include "tasks/settings.h"
#include "ui/qt/burn_dlg_window.h"
#include "ui/qt/save_file_dialog.h"

namespace fs = std::filesystem;
using orvtest::ModalScript;

namespace {

constexpr const char* kCdDrive = "Image CD-R 700MB";

struct DiscFixture {
  DiscFixture() {
    tasks::InitializeSettings(tasks::ResolveProgramFolders());
    orvtest::WriteAll(scratch / "src/a.txt", "alpha");
    orvtest::WriteAll(scratch / "src/sub/b.txt", std::string(5000, 'b'));
    task.Name.append("Daily");
    task.Type = tasks::MediaWrite;
    task.Source = {scratch / "src"};
    task.IncludeAttributes = 0xFFFFFFFF;
  }

  orvtest::ScratchDir scratch;
  tasks::BackupTask task;
};

void WaitForRunEnd(const BurnDlgWindow& window) {
  while (window.Running()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

QStringList Items(const QComboBox& list) {
  QStringList items;
  for (int i = 0; i < list.count(); ++i) items << list.itemText(i);
  return items;
}

int CdDriveIndex(const BurnDlgWindow& window) {
  return const_cast<BurnDlgWindow&>(window).DriveList().findText(QString::fromUtf8(kCdDrive),
                                                                  Qt::MatchEndsWith);
}

std::vector<QWidget*> Controls(BurnDlgWindow& window) {
  return {&window.DriveList(),      &window.EraseList(),       &window.VerifyList(),
          &window.RevisionList(),   &window.ConfirmBox(),      &window.CreateImageBox(),
          &window.ResetArchiveBox(), &window.TestModeBox(),    &window.StagingBox(),
          &window.OkButton(),       &window.CancelButton()};
}

bool AllEnabled(BurnDlgWindow& window) {
  for (QWidget* control : Controls(window))
    if (!control->isEnabled()) return false;
  return true;
}

// Presses Cancel the moment the job enables it during a run (the pass
// may end, and disable it again, before a test loop would look), then
// presses Escape.
class CancelWhenEnabled : public QObject {
 public:
  explicit CancelWhenEnabled(BurnDlgWindow& window) : window_(window) {
    window.CancelButton().installEventFilter(this);
  }
  bool eventFilter(QObject*, QEvent* event) override {
    QPushButton& button = window_.CancelButton();
    if (event->type() == QEvent::EnabledChange && button.isEnabled() && window_.Running() && !pressed) {
      pressed = true;
      button.click();
      disabled_after_press = !button.isEnabled();
      window_.reject();
    }
    return false;
  }

  bool pressed = false;
  bool disabled_after_press = false;

 private:
  BurnDlgWindow& window_;
};

}  // namespace

class BurnDlgWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void WindowStartFollowsTheTaskAndTheCommandLine() {
    struct Case {
      const char* name;
      std::int32_t type;
      std::int32_t encryption;
      bool with_command_line;
      const char* caption;
      bool drive_selected;
      const char* erase;
      const char* verify;
      const char* revision;
      bool create_image;
      bool staging;
      bool staging_enabled;
    };
    const Case cases[] = {
        {"media task from the main window", tasks::MediaWrite, 0, false, "メディアへの書き込み - Daily",
         false, "クイック", "クイック", "自動", false, true, true},
        {"image task", tasks::IsoImage, 0, false, "ISOディスクイメージの作成 - Daily", false, "クイック",
         "クイック", "自動", true, true, true},
        {"command line with drive, image folder and staging off", tasks::MediaWrite, 0, true,
         "メディアへの書き込み - Daily", true, "完全", "完全", "1.50", true, false, true},
        {"encrypted files are always staged", tasks::MediaWrite, 1, true, "メディアへの書き込み - Daily",
         true, "完全", "完全", "1.50", true, true, false},
    };
    for (const Case& c : cases) {
      DiscFixture fixture;
      fixture.task.Type = c.type;
      fixture.task.Encryption = c.encryption;
      tasks::CCommandLine options;
      options.run_mode = tasks::CCommandLine::OpenAndWait;
      options.drive = "image cd-r 700mb";  // compared without regard to case
      options.erase = 1;
      options.verify = 2;
      options.revision = 0x150;
      options.staging = 0;
      options.image_dir = fixture.scratch / "images";
      discjob::CBurnDlg job(fixture.task, c.with_command_line ? &options : nullptr);
      BurnDlgWindow window(job, false);

      QCOMPARE(window.windowTitle(), QString::fromUtf8(c.caption));
      QCOMPARE(window.DriveList().currentIndex(), c.drive_selected ? CdDriveIndex(window) : -1);
      QVERIFY2(CdDriveIndex(window) >= 0, c.name);
      QCOMPARE(window.EraseList().currentText(), QString::fromUtf8(c.erase));
      QCOMPARE(window.VerifyList().currentText(), QString::fromUtf8(c.verify));
      QCOMPARE(window.RevisionList().currentText(), QString::fromUtf8(c.revision));
      QCOMPARE(window.CreateImageBox().isChecked(), c.create_image);
      QCOMPARE(window.StagingBox().isChecked(), c.staging);
      QCOMPARE(window.StagingBox().isEnabled(), c.staging_enabled);
    }
  }

  void ListsHoldTheirChoices() {
    DiscFixture fixture;
    discjob::CBurnDlg job(fixture.task, nullptr);
    BurnDlgWindow window(job, false);
    QCOMPARE(Items(window.EraseList()), QStringList({"クイック", "完全"}));
    QCOMPARE(Items(window.VerifyList()), QStringList({"なし", "クイック", "完全"}));
    QCOMPARE(Items(window.RevisionList()), QStringList({"自動", "1.02", "1.50", "2.01", "2.50"}));
    QCOMPARE(window.DriveList().count(), int(job.Drives().entries.size()));
  }

  // "作成" without a drive: the warning, and no run (no log, no run time);
  // the options were still read from the lists and boxes.
  void CreateWithoutADriveOnlyWarns() {
    DiscFixture fixture;
    discjob::CBurnDlg job(fixture.task, nullptr);
    BurnDlgWindow window(job, false);
    window.show();
    window.EraseList().setCurrentIndex(1);
    window.VerifyList().setCurrentIndex(0);
    window.RevisionList().setCurrentIndex(3);
    window.ConfirmBox().setChecked(true);
    window.TestModeBox().setChecked(true);
    ModalScript script({ModalScript::Press(QMessageBox::Ok)});
    QTest::mouseClick(&window.OkButton(), Qt::LeftButton);
    WaitForRunEnd(window);

    QCOMPARE(script.Texts(), std::vector<QString>{QString::fromUtf8("ドライブを選択してください。")});
    QVERIFY(window.isVisible());
    QVERIFY(AllEnabled(window));
    QVERIFY(fixture.task.LastBackup.empty());
    const fs::path logs = tasks::ResolveProgramFolders().logs;
    QVERIFY(!fs::exists(logs) || fs::is_empty(logs));
    const discjob::CBurnDlg::Options& read = job.RunOptions();
    QCOMPARE(read.drive, -1);
    QVERIFY(read.full_erase);
    QCOMPARE(read.verification_level, 0);
    QCOMPARE(read.udf_revision, 0x201);
    QVERIFY(read.confirm && read.test_mode);
  }

  // A test-mode run needs no medium: it ends with the completion box (the
  // window was opened from the main window), shows the main window again,
  // enables the controls and closes with OK.
  void TestModeRunCompletes() {
    DiscFixture fixture;
    discjob::CBurnDlg job(fixture.task, nullptr);
    QWidget main_window;
    main_window.show();
    BurnDlgWindow window(job, false, &main_window);
    window.show();
    window.DriveList().setCurrentIndex(CdDriveIndex(window));
    window.TestModeBox().setChecked(true);
    ModalScript script({ModalScript::Press(QMessageBox::Ok)});
    window.StartRun();
    QVERIFY(!window.DriveList().isEnabled() && !window.OkButton().isEnabled());
    WaitForRunEnd(window);

    QCOMPARE(script.Texts(), std::vector<QString>{QString::fromUtf8("処理を完了しました。")});
    QCOMPARE(window.LastRun().outcome, JobOutcome::Completed);
    QCOMPARE(window.result(), int(QDialog::Accepted));
    QVERIFY(AllEnabled(window));
    QVERIFY(main_window.isVisible());
    QVERIFY(!fixture.task.LastBackup.empty());
  }

  // Run at once (the command line's /r): starts when shown with the
  // command line's drive, shows no completion box and closes with OK.
  void RunAtOnceStartsWhenShownAndEndsQuietly() {
    DiscFixture fixture;
    tasks::CCommandLine options;
    options.run_mode = tasks::CCommandLine::RunAndExit;
    options.drive = kCdDrive;
    discjob::CBurnDlg job(fixture.task, &options);
    BurnDlgWindow window(job, true);
    window.TestModeBox().setChecked(true);
    ModalScript script({});
    QSignalSpy finished(&window, &QDialog::finished);
    window.show();
    QVERIFY(finished.wait(60000));

    QCOMPARE(window.result(), int(QDialog::Accepted));
    QVERIFY(script.Seen().empty());
    QVERIFY(!fixture.task.LastBackup.empty());
  }

  // Cancel during a run: the first press asks the job to stop and disables
  // the button, a second one (Escape) changes nothing; the run ends as
  // cancelled, says so in the run's summary line (nothing else told it),
  // records no run time, and the window stays open with its controls enabled.
  void CancelDuringARunStopsIt() {
    DiscFixture fixture;
    for (int i = 0; i < 1000; ++i)
      orvtest::WriteAll(fixture.scratch.path() / ("src/many/f" + std::to_string(i)), "x");
    discjob::CBurnDlg job(fixture.task, nullptr);
    BurnDlgWindow window(job, false);
    window.show();
    window.DriveList().setCurrentIndex(CdDriveIndex(window));
    window.TestModeBox().setChecked(true);
    CancelWhenEnabled cancel(window);
    ModalScript script({});
    window.StartRun();
    WaitForRunEnd(window);

    QVERIFY(cancel.pressed && cancel.disabled_after_press);
    QCOMPARE(window.LastRun().outcome, JobOutcome::Cancelled);
    QCOMPARE(script.Texts(),
             std::vector<QString>{QString::fromStdString(RunSummaryLine("Daily", window.LastRun()))});
    QVERIFY(window.isVisible());
    QVERIFY(AllEnabled(window));
    QVERIFY(fixture.task.LastBackup.empty());
  }

  // An image task on an image-only drive: the save dialog offers the disc
  // image filter and the proposed name; a name typed without an extension
  // gets ".iso", and the image is saved there.
  void ImageRunSavesWhereTheDialogSays() {
    DiscFixture fixture;
    fixture.task.Type = tasks::IsoImage;
    fs::create_directories(fixture.scratch / "out");
    fixture.task.Destination = fixture.scratch / "out";
    const std::string chosen = fixture.scratch / "out/backup";
    discjob::CBurnDlg job(fixture.task, nullptr);
    BurnDlgWindow window(job, false);
    window.show();
    window.DriveList().setCurrentIndex(CdDriveIndex(window));
    QString title, filter, proposed;
    ModalScript script({[&](QWidget* modal) {
                          auto* dialog = qobject_cast<QFileDialog*>(modal);
                          if (!dialog) {
                            QMetaObject::invokeMethod(modal, "reject");
                            return;
                          }
                          title = dialog->windowTitle();
                          filter = dialog->selectedNameFilter();
                          proposed = dialog->selectedFiles().value(0);
                          dialog->selectFile(QString::fromStdString(chosen));
                          QMetaObject::invokeMethod(dialog, "accept");
                        },
                        ModalScript::Press(QMessageBox::Ok)});
    window.StartRun();
    WaitForRunEnd(window);

    QCOMPARE(script.Seen(), (std::vector<std::string>{"QFileDialog", "QMessageBox"}));
    QCOMPARE(title, QString::fromUtf8("ディスクイメージファイルの保存"));
    QCOMPARE(filter, QString::fromUtf8("ディスクイメージファイル (*.iso)"));
    QVERIFY2(proposed.endsWith(QStringLiteral("/Daily-1.iso")), qPrintable(proposed));
    QCOMPARE(window.result(), int(QDialog::Accepted));
    QVERIFY(fs::file_size(chosen + ".iso") > 0);
  }

  // The status shows the path of the file being placed in 49 columns (50
  // characters with the terminating zero), a wide character taking two: a
  // deep Japanese path keeps its file name and fits the label whole instead
  // of running off the window's edge. The status is set while the save
  // dialog holds the run.
  void StatusPathFitsTheLabel() {
    DiscFixture fixture;
    fixture.task.Type = tasks::IsoImage;
    const std::string name = "とても長い名前のファイルです.txt";
    const std::string path = fixture.scratch / ("写真と動画のバックアップ/二〇二六年十二月の家族旅行/"
                                                "北海道と東北地方を巡る長い旅/" + name);
    discjob::CBurnDlg job(fixture.task, nullptr);
    BurnDlgWindow window(job, false);
    window.show();
    window.DriveList().setCurrentIndex(CdDriveIndex(window));
    QString shown;
    int text_width = 0, label_width = 0;
    ModalScript script({[&](QWidget* modal) {
                          job.SetStatusText(path);
                          job.RefreshLabels();
                          const QLabel& label = window.StatusLabel();
                          shown = label.text();
                          text_width = label.fontMetrics().horizontalAdvance(shown);
                          label_width = label.contentsRect().width();
                          QMetaObject::invokeMethod(modal, "reject");
                        },
                        ModalScript::Press(QMessageBox::Ok), ModalScript::Press(QMessageBox::Abort)});
    window.StartRun();
    WaitForRunEnd(window);

    QCOMPARE(shown, QString::fromUtf8(".../" + name));
    QVERIFY2(text_width <= label_width, qPrintable(QStringLiteral("%1 > %2").arg(text_width).arg(label_width)));
  }

  // A name in a missing folder is refused with a warning and the dialog
  // stays; cancelling it then leaves the proposal as it was.
  void SaveDialogRefusesAMissingFolder() {
    orvtest::ScratchDir scratch;
    SaveFileRequest request{"iso", "ディスクイメージファイルの保存", {{"ディスクイメージファイル", "*.iso"}}};
    std::string path = "Daily-1.iso";
    const auto choose = [&](QWidget* modal) {
      auto* dialog = qobject_cast<QFileDialog*>(modal);
      if (dialog) dialog->selectFile(QString::fromStdString(scratch / "missing/x.iso"));
      // Queued: the refusal's box runs a loop of its own, and the script's
      // timer does not fire again while this handler runs.
      QMetaObject::invokeMethod(modal, "accept", Qt::QueuedConnection);
    };
    ModalScript script({choose, ModalScript::Press(QMessageBox::Ok),
                        [](QWidget* modal) { QMetaObject::invokeMethod(modal, "reject"); }});
    QVERIFY(!qtui::AskSaveFile(nullptr, request, path));

    QCOMPARE(script.Seen(), (std::vector<std::string>{"QFileDialog", "QMessageBox", "QFileDialog"}));
    QCOMPARE(path, std::string("Daily-1.iso"));
  }

  void SaveDialogFiltersAsLinuxPatterns() {
    SaveFileRequest request;
    request.filters = {{"すべてのファイル", "*.*"}, {"イメージ", "*.iso; *.img"}};
    QCOMPARE(qtui::NameFilters(request),
             QStringList({"すべてのファイル (*)", "イメージ (*.iso *.img)"}));
  }
};

QTEST_MAIN(BurnDlgWindowTest)
#include "burn_dlg_window_test.moc"
