// The restore window: the password's length is checked before the folder is
// asked for, dropped QVE files, QVA archives and folders are restored into
// the chosen folder, URLs that are not local files are ignored, and Cancel
// while busy ends the restore and keeps the window.

#include <filesystem>
#include <string>

#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QUrl>
#include <QtTest>

#include "restore/restore_messages.h"
#include "support/modal_script.h"
#include "support/restore_fixtures.h"
#include "support/scratch_dir.h"
#include "ui/qt/decrypt_dlg_window.h"

namespace fs = std::filesystem;
using orvtest::ModalScript;
using restore::RestoreOutcome;

namespace {

QString Text(const char* utf8) { return QString::fromUtf8(utf8); }

// Delivers a drop of `urls` to the window as a file manager would.
void DropUrls(DecryptDlgWindow& window, const QList<QUrl>& urls) {
  QMimeData data;
  data.setUrls(urls);
  QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  // Straight to the window's event handling: outside a real drag Qt's
  // application object does not pass a drop on.
  static_cast<QObject&>(window).event(&drop);
}

QUrl Local(const std::string& path) { return QUrl::fromLocalFile(QString::fromStdString(path)); }

void WaitForIdle(const DecryptDlgWindow& window) {
  while (window.Busy()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

}  // namespace

class DecryptDlgWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void ShortPasswordIsRefusedBeforeTheFolderIsAsked() {
    orvtest::ScratchDir scratch;
    orvtest::WriteAll(scratch / "a.txt.qve", "x");
    DecryptDlgWindow window;
    window.show();
    int asked = 0;
    window.SetFolderChooser([&](std::string&) { ++asked; return false; });
    window.PasswordEdit().setText("abc");
    ModalScript script({ModalScript::Press(QMessageBox::Ok)});
    DropUrls(window, {Local(scratch / "a.txt.qve")});
    WaitForIdle(window);
    QCOMPARE(asked, 0);
    QCOMPARE(script.Texts(), std::vector<QString>{Text(restore::kPasswordLengthMessage)});
    QVERIFY(window.PasswordEdit().isEnabled());
    QVERIFY(!window.windowTitle().contains("abc"));
  }

  // Enter after typing the password keeps the window and the password;
  // Escape still closes it.
  void EnterInThePasswordKeepsTheWindow() {
    DecryptDlgWindow window;
    window.show();
    window.PasswordEdit().setFocus();
    QTest::keyClicks(&window.PasswordEdit(), "secret");
    QTest::keyClick(&window.PasswordEdit(), Qt::Key_Return);
    QVERIFY(window.isVisible());
    QCOMPARE(window.PasswordEdit().text(), QString("secret"));
    QTest::keyClick(&window.PasswordEdit(), Qt::Key_Escape);
    QVERIFY(!window.isVisible());
  }

  void DroppedFilesArchivesAndFoldersAreRestoredIntoTheChosenFolder() {
    orvtest::ScratchDir scratch;
    const std::string password = "パスワード1";
    orvtest::MakeFile(scratch / "src/one.txt", "one");
    orvtest::MakeFile(scratch / "src/two.txt", "two");
    orvtest::MakeFile(scratch / "src/three.txt", "three");
    orvtest::EncodeQve(scratch / "src/one.txt", scratch / "drop/one.txt.QVE", password);
    orvtest::PackQva(scratch / "drop/box.qva", password, {{scratch / "src/two.txt", "in/two.txt"}});
    orvtest::EncodeQve(scratch / "src/three.txt", scratch / "drop/tree/sub/three.txt.qve", password);
    fs::create_directories(scratch / "out");

    DecryptDlgWindow window;
    window.show();
    window.SetFolderChooser([&](std::string& folder) {
      folder = scratch / "out";
      return true;
    });
    window.PasswordEdit().setText(QString::fromStdString(password));
    ModalScript script({ModalScript::Press(QMessageBox::Ok)});
    DropUrls(window, {Local(scratch / "drop/one.txt.QVE"), QUrl("https://example.com/x.qve"),
                      Local(scratch / "drop/box.qva"), Local(scratch / "drop/tree")});
    WaitForIdle(window);

    QCOMPARE(script.Texts(), std::vector<QString>{Text(restore::kCompletedMessage)});
    QCOMPARE(window.LastOutcome(), RestoreOutcome::Completed);
    QCOMPARE(orvtest::ReadAll(scratch / "out/one.txt"), std::string("one"));
    QCOMPARE(orvtest::ReadAll(scratch / "out/in/two.txt"), std::string("two"));
    QCOMPARE(orvtest::ReadAll(scratch / "out/tree/sub/three.txt"), std::string("three"));
  }

  // A drop that holds no local file does nothing at all.
  void DropWithoutLocalFilesIsIgnored() {
    DecryptDlgWindow window;
    window.show();
    int asked = 0;
    window.SetFolderChooser([&](std::string&) { ++asked; return false; });
    DropUrls(window, {QUrl("https://example.com/a.qve"), QUrl("smb://host/share/b.qva")});
    QVERIFY(!window.Busy());
    QCOMPARE(asked, 0);
  }

  // Cancel pressed while the restore waits for the folder: the restore ends
  // with the cancelled message and the window stays open.
  void CancelWhileBusyEndsTheRestoreAndKeepsTheWindow() {
    orvtest::ScratchDir scratch;
    orvtest::MakeFile(scratch / "src/a.txt", "a");
    orvtest::MakeFile(scratch / "src/b.txt", "b");
    orvtest::EncodeQve(scratch / "src/a.txt", scratch / "a.txt.qve", "secret");
    orvtest::EncodeQve(scratch / "src/b.txt", scratch / "b.txt.qve", "secret");
    fs::create_directories(scratch / "out");
    DecryptDlgWindow window;
    window.show();
    window.SetFolderChooser([&](std::string& folder) {
      window.CancelButton().click();
      folder = scratch / "out";
      return true;
    });
    window.PasswordEdit().setText("secret");
    ModalScript script({ModalScript::Press(QMessageBox::Ok)});
    DropUrls(window, {Local(scratch / "a.txt.qve"), Local(scratch / "b.txt.qve")});
    WaitForIdle(window);

    QCOMPARE(window.LastOutcome(), RestoreOutcome::Cancelled);
    QCOMPARE(script.Texts(), std::vector<QString>{Text(restore::kCancelledMessage)});
    QVERIFY(!fs::exists(scratch / "out/b.txt"));
    QVERIFY(window.isVisible());
  }
};

QTEST_MAIN(DecryptDlgWindowTest)
#include "decrypt_dlg_window_test.moc"
