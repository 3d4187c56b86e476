// The general settings dialog: OK refuses a folder that fails the checks
// (warning shown, nothing saved, the text selected), saves both settings
// when it passes, and Cancel saves nothing.

#include <filesystem>
#include <string>

#include <QCheckBox>
#include <QLineEdit>
#include <QtTest>

#include "support/modal_script.h"
#include "support/scratch_dir.h"
#include "tasks/settings.h"
#include "ui/qt/config_dlg.h"

namespace fs = std::filesystem;
using orvtest::ModalScript;

// Each slot makes its own scratch folder and initializes the settings again from the resolved
// program folders before building a dialog, so no slot sees settings saved by another.
class ConfigDlgTest : public QObject {
  Q_OBJECT

 private slots:
  // The delete-log box is ticked in every case, so a save that slipped past a refused folder would
  // show in DeleteLogIfSuccess as well as in the working folder.
  void RefusalsKeepTheDialogOpenAndSaveNothing() {
    orvtest::ScratchDir scratch;
    tasks::InitializeSettings(tasks::ResolveProgramFolders());
    const std::string before = tasks::GetWorkingFolder();
    // Only "full" gets a file inside it, which makes it a non-empty folder; "file" is a plain
    // file, and "missing" is never created.
    orvtest::WriteAll(scratch / "full/x", "x");
    orvtest::WriteAll(scratch / "file", "x");
    struct Case {
      std::string folder;
      const char* warning;
    };
    const Case cases[] = {
        {"", "作業フォルダが入力されていません。"},
        {scratch / "missing", "指定した作業フォルダが存在しないか、アクセスできません。"},
        {scratch / "file", "作業フォルダがフォルダではありません。"},
        {scratch / "full", "作業フォルダが空ではありません。"},
    };
    for (const Case& c : cases) {
      // A new dialog for each case, so the visibility and text selection checked below come from
      // this refusal alone.
      CConfigDlg dialog;
      dialog.show();
      dialog.DeleteLogBox().setChecked(true);
      dialog.FolderEdit().setText(QString::fromStdString(c.folder));
      // The warning box is modal, so the scripted OK press must be armed before accept(), or
      // accept() would wait for the box.
      ModalScript script({ModalScript::Press(QMessageBox::Ok)});
      dialog.accept();
      QCOMPARE(script.Texts(), std::vector<QString>{QString::fromUtf8(c.warning)});
      QVERIFY(dialog.isVisible());
      // Equal selected and full text means the whole entry is selected; in the empty-folder case
      // both are empty.
      QCOMPARE(dialog.FolderEdit().selectedText(), dialog.FolderEdit().text());
      QCOMPARE(tasks::GetWorkingFolder(), before);
      QVERIFY(!tasks::DeleteLogIfSuccess());
    }
  }

  void OkSavesAnEmptyFolderWithoutItsTrailingSlash() {
    orvtest::ScratchDir scratch;
    tasks::InitializeSettings(tasks::ResolveProgramFolders());
    fs::create_directories(scratch / "work");
    CConfigDlg dialog;
    dialog.DeleteLogBox().setChecked(true);
    dialog.FolderEdit().setText(QString::fromStdString(scratch / "work/"));
    dialog.accept();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(tasks::GetWorkingFolder(), scratch / "work");
    QVERIFY(tasks::DeleteLogIfSuccess());
    // Reading the settings file shows the trailing slash was dropped in what reached disk too, not
    // only in the value the getter returns.
    QVERIFY(orvtest::ReadAll(tasks::Folders().settings_file).find("TempDir=" + (scratch / "work") + "\n") !=
            std::string::npos);
  }

  void CancelSavesNothing() {
    orvtest::ScratchDir scratch;
    tasks::InitializeSettings(tasks::ResolveProgramFolders());
    fs::create_directories(scratch / "work");
    CConfigDlg dialog;
    dialog.DeleteLogBox().setChecked(true);
    dialog.FolderEdit().setText(QString::fromStdString(scratch / "work"));
    // Rejecting with a valid folder and the box ticked must leave both settings as they were.
    dialog.reject();
    QVERIFY(!tasks::DeleteLogIfSuccess());
    QVERIFY(tasks::GetWorkingFolder() != scratch / "work");
  }
};

QTEST_MAIN(ConfigDlgTest)
#include "config_dlg_test.moc"
