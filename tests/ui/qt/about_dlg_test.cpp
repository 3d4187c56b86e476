// The About box: the product texts from the build, and the update check's
// outcomes against a local server, with the answer's page opened only when
// it is a web address and the user says yes.

#include <string>
#include <vector>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include "support/local_http_server.h"
#include "support/scratch_dir.h"
#include "tasks/product_info.h"
#include "tasks/settings.h"
#include "tasks/update_check.h"
#include "ui/qt/about_dlg.h"

namespace {

// Presses `button` on the next message box as soon as it shows (a timer,
// because the box runs its own event loop) and notes its text in `seen`.
void AnswerNextBox(QMessageBox::StandardButton button, QString& seen) {
  auto* timer = new QTimer;
  QObject::connect(timer, &QTimer::timeout, [timer, button, &seen] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    seen = box->text();
    timer->stop();
    timer->deleteLater();
    box->button(button)->click();
  });
  timer->start(20);
}

}  // namespace

class AboutDlgTest : public QObject {
  Q_OBJECT

 private slots:
  void ShowsTheProductFromTheBuild() {
    CAboutDlg about;
    const tasks::ProductInfo& product = tasks::GetProductInfo();
    QCOMPARE(about.windowTitle(), QString("バージョン情報 Orvandel"));
    QCOMPARE(about.findChild<QLabel*>("product")->text(),
             QString::fromStdString("Orvandel " + product.ProductVersion));
    QCOMPARE(about.findChild<QLabel*>("legal")->text(), QString::fromStdString(product.LegalCopyright));
  }

  void UpdateCheckOutcomes() {
    struct Case {
      const char* name;
      std::string body;
      QMessageBox::StandardButton press;
      const char* shown;   // start of the box's text
      const char* opened;  // the address opened afterwards, "" for none
    };
    const std::string running = tasks::GetProductInfo().ProductVersion;
    const Case cases[] = {
        {"newer, yes", "+OK\nVersion=~9\nURL=https://example.org/new\n\nnote\n", QMessageBox::Yes,
         "バージョン ~9 がリリースされています。", "https://example.org/new"},
        {"newer, no", "+OK\nVersion=~9\nURL=https://example.org/new\n\nnote\n", QMessageBox::No,
         "バージョン ~9", ""},
        {"newer, not a web address", "+OK\nVersion=~9\nURL=file:///etc/passwd\n", QMessageBox::Yes,
         "バージョン ~9", ""},
        {"same", "+OK\nVersion=" + running + "\n", QMessageBox::Ok, tasks::kNewestVersionText, ""},
        {"malformed", "+OK\nFoo=1\n", QMessageBox::Ok, tasks::kUpdateFailedText, ""},
    };
    for (const Case& c : cases) {
      orvtest::ScratchDir scratch;
      tasks::InitializeSettings(tasks::ResolveProgramFolders());
      orvtest::LocalHttpServer server({200, c.body});
      orvtest::WriteAll(tasks::Folders().settings_file, "[Orvandel]\nUpdateServer=" + server.base() + "\n");
      CAboutDlg about;
      std::vector<QString> opened;
      about.SetUrlOpener([&](const QUrl& url) { opened.push_back(url.toString()); });
      about.SetUpdateTimeout(10);
      about.show();
      QString seen;
      AnswerNextBox(c.press, seen);
      about.check_button()->click();
      QVERIFY(!about.check_button()->isEnabled());
      QTRY_VERIFY_WITH_TIMEOUT(about.check_button()->isEnabled(), 30000);
      QVERIFY2(seen.startsWith(QString::fromUtf8(c.shown)), c.name);
      QCOMPARE(opened.size(), std::string(c.opened).empty() ? size_t{0} : size_t{1});
      if (!opened.empty()) QCOMPARE(opened[0], QString(c.opened));
      QVERIFY(about.isVisible());  // the box stays open after every outcome
    }
  }

  void HomePageButtonOpensTheConfiguredSite() {
    orvtest::ScratchDir scratch;
    tasks::InitializeSettings(tasks::ResolveProgramFolders());
    CAboutDlg about;
    std::vector<QString> opened;
    about.SetUrlOpener([&](const QUrl& url) { opened.push_back(url.toString()); });
    orvtest::WriteAll(tasks::Folders().settings_file, "[Orvandel]\nHomePage=https://home.test/x\n");
    about.home_button()->click();
    orvtest::WriteAll(tasks::Folders().settings_file, "[Orvandel]\nHomePage=file:///etc/passwd\n");
    about.home_button()->click();
    QCOMPARE(opened, std::vector<QString>{"https://home.test/x"});
  }
};

QTEST_MAIN(AboutDlgTest)
#include "about_dlg_test.moc"
