// The Qt job window's marshalling: sent requests block the worker and are
// answered on the GUI thread, posted ones do not block, a detached window
// answers Cancel, and the message box mapping gives the jobs' answer codes.

#include <atomic>
#include <thread>
#include <vector>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include "engine/job_window.h"
#include "ui/qt/job_thread.h"
#include "ui/qt/message_box.h"
#include "ui/qt/qt_job_window.h"

namespace {

// Records on which thread each request was done.
class RecordingView : public JobView {
 public:
  void ShowProgress(int position, int range) override {
    Note();
    progress.emplace_back(position, range);
  }
  void ShowMarquee(bool) override { Note(); }
  int ShowMessage(const std::string& text, unsigned) override {
    Note();
    messages.push_back(text);
    if (during_message) during_message();
    return IDRETRY;
  }
  int ShowFileList(const FileListRequest&) override { Note(); return IDOK; }
  void ShowCancelEnabled(bool) override { Note(); }
  void ShowLabels() override { Note(); ++labels; }

  void Note() { on_gui_thread = on_gui_thread && QThread::currentThread() == qApp->thread(); }

  bool on_gui_thread = true;
  std::vector<std::pair<int, int>> progress;
  std::vector<std::string> messages;
  int labels = 0;
  std::function<void()> during_message;
};

}  // namespace

class QtJobWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void SentAndPostedRequestsRunOnTheGuiThreadInOrder() {
    RecordingView view;
    QtJobWindow window(view);
    JobThread worker;
    int answer = 0;
    worker.Start(
        [&] {
          window.SetProgress(1, 10);
          window.RefreshLabels();
          answer = window.MessageBox("a\r\nb", MB_RETRYCANCEL);
          window.SetProgress(2, 10);
        },
        [] {});
    worker.WaitWithEvents();
    QCoreApplication::processEvents();
    QCOMPARE(answer, IDRETRY);
    QVERIFY(view.on_gui_thread);
    QCOMPARE(view.messages, std::vector<std::string>{"a\r\nb"});
    QCOMPARE(view.progress, (std::vector<std::pair<int, int>>{{1, 10}, {2, 10}}));
    QCOMPARE(view.labels, 1);
  }

  // A posted request returns before the GUI thread has run it.
  void PostedRequestsDoNotWaitForTheGuiThread() {
    RecordingView view;
    QtJobWindow window(view);
    std::thread worker([&] {
      for (int i = 0; i < 100; ++i) window.SetProgress(i, 100);
    });
    worker.join();  // would hang if a posted request blocked
    QVERIFY(view.progress.empty());
    QCoreApplication::processEvents();
    QCOMPARE(view.progress.size(), std::size_t{100});
  }

  // While the worker waits in a sent request, the GUI thread keeps running:
  // a Cancel pressed meanwhile is seen by the worker after the answer.
  void CancelWhileAWorkerWaitsDoesNotDeadlock() {
    RecordingView view;
    QtJobWindow window(view);
    std::atomic<bool> cancel = false;
    bool seen_cancel = false;
    view.during_message = [&] {
      QEventLoop box;  // the modal box's own loop
      QTimer::singleShot(0, [&] { cancel = true; });
      QTimer::singleShot(0, &box, &QEventLoop::quit);
      box.exec();
    };
    JobThread worker;
    worker.Start(
        [&] {
          window.MessageBox("question", MB_OKCANCEL);
          seen_cancel = cancel.load();
        },
        [] {});
    worker.WaitWithEvents();
    QVERIFY(seen_cancel);
  }

  void DetachedWindowAnswersCancelWithoutShowing() {
    RecordingView view;
    QtJobWindow window(view);
    window.Detach();
    int answer = 0;
    JobThread worker;
    worker.Start([&] { answer = window.MessageBox("late", MB_OK); window.SetProgress(1, 1); },
                 [] {});
    worker.WaitWithEvents();
    QCoreApplication::processEvents();
    QCOMPARE(answer, IDCANCEL);
    QVERIFY(view.messages.empty());
    QVERIFY(view.progress.empty());
  }

  void RequestsFromTheGuiThreadAreDoneDirectly() {
    RecordingView view;
    QtJobWindow window(view);
    QCOMPARE(window.MessageBox("now", MB_OK), IDRETRY);
    window.SetProgress(3, 4);
    QCOMPARE(view.progress.size(), std::size_t{1});
  }

  void MessageBoxStylesMapToButtonsAndAnswers() {
    struct Case {
      unsigned style;
      QMessageBox::StandardButtons buttons;
      QMessageBox::Icon icon;
    };
    const Case cases[] = {
        {MB_OK | MB_ICONINFORMATION, QMessageBox::Ok, QMessageBox::Information},
        {MB_OKCANCEL | MB_ICONQUESTION, QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Question},
        {MB_ABORTRETRYIGNORE | MB_ICONERROR,
         QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore, QMessageBox::Critical},
        {MB_YESNOCANCEL | MB_ICONWARNING, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
         QMessageBox::Warning},
        {MB_YESNO, QMessageBox::Yes | QMessageBox::No, QMessageBox::NoIcon},
        {MB_RETRYCANCEL | MB_ICONWARNING, QMessageBox::Retry | QMessageBox::Cancel,
         QMessageBox::Warning},
    };
    for (const Case& c : cases) {
      QCOMPARE(qtui::ButtonsForStyle(c.style), c.buttons);
      QCOMPARE(qtui::IconForStyle(c.style), c.icon);
    }
    QCOMPARE(qtui::AnswerForButton(QMessageBox::Ok), IDOK);
    QCOMPARE(qtui::AnswerForButton(QMessageBox::Cancel), IDCANCEL);
    QCOMPARE(qtui::AnswerForButton(QMessageBox::Abort), IDABORT);
    QCOMPARE(qtui::AnswerForButton(QMessageBox::Retry), IDRETRY);
    QCOMPARE(qtui::AnswerForButton(QMessageBox::Ignore), IDIGNORE);
    QCOMPARE(qtui::AnswerForButton(QMessageBox::Yes), IDYES);
    QCOMPARE(qtui::AnswerForButton(QMessageBox::No), IDNO);
    QCOMPARE(qtui::AnswerForButton(QMessageBox::NoButton), IDCANCEL);
  }

  // The real box: clicking a button gives its code; the text keeps its
  // "&" and shows "\r\n" as a line break.
  void ShownBoxAnswersWithThePressedButton() {
    QString shown;
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      QVERIFY(box);
      shown = box->text();
      box->button(QMessageBox::No)->click();
    });
    QCOMPARE(qtui::ShowMessageBox(nullptr, "A & B\r\nC", MB_YESNOCANCEL), IDNO);
    QCOMPARE(shown, QString("A & B\nC"));
  }
};

QTEST_MAIN(QtJobWindowTest)
#include "qt_job_window_test.moc"
