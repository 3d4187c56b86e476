// The Qt job window's marshalling: sent requests block the worker and are
// answered on the GUI thread, posted ones do not block, a detached window
// answers Cancel, and a question's buttons and icon map to a QMessageBox whose
// pressed button gives the answer.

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
  Answer ShowQuestion(const Question& question) override {
    Note();
    messages.push_back(question.text);
    if (during_message) during_message();
    return Answer::Retry;
  }
  bool ShowFileList(const FileListRequest&) override {
    Note();
    return true;
  }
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
    Answer answer = Answer::Ok;
    worker.Start(
        [&] {
          window.SetProgress(1, 10);
          window.RefreshLabels();
          answer = window.Ask({"a\r\nb", Buttons::RetryCancel, Icon::None});
          window.SetProgress(2, 10);
        },
        [] {});
    worker.WaitWithEvents();
    QCoreApplication::processEvents();
    QVERIFY(answer == Answer::Retry);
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
          window.Ask({"question", Buttons::OkCancel, Icon::None});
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
    Answer answer = Answer::Ok;
    JobThread worker;
    worker.Start(
        [&] {
          answer = window.Ask({"late", Buttons::Ok, Icon::None});
          window.SetProgress(1, 1);
        },
        [] {});
    worker.WaitWithEvents();
    QCoreApplication::processEvents();
    QVERIFY(answer == Answer::Cancel);
    QVERIFY(view.messages.empty());
    QVERIFY(view.progress.empty());
  }

  void RequestsFromTheGuiThreadAreDoneDirectly() {
    RecordingView view;
    QtJobWindow window(view);
    QVERIFY(window.Ask({"now", Buttons::Ok, Icon::None}) == Answer::Retry);
    window.SetProgress(3, 4);
    QCOMPARE(view.progress.size(), std::size_t{1});
  }

  void QuestionsMapToButtonsAndIconsAndButtonsToAnswers() {
    struct Case {
      Buttons buttons;
      Icon icon;
      QMessageBox::StandardButtons qt_buttons;
      QMessageBox::Icon qt_icon;
    };
    const Case cases[] = {
        {Buttons::Ok, Icon::Information, QMessageBox::Ok, QMessageBox::Information},
        {Buttons::OkCancel, Icon::Question, QMessageBox::Ok | QMessageBox::Cancel,
         QMessageBox::Question},
        {Buttons::AbortRetryIgnore, Icon::Error,
         QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore, QMessageBox::Critical},
        {Buttons::YesNoCancel, Icon::Warning,
         QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Warning},
        {Buttons::YesNo, Icon::None, QMessageBox::Yes | QMessageBox::No, QMessageBox::NoIcon},
        {Buttons::RetryCancel, Icon::Warning, QMessageBox::Retry | QMessageBox::Cancel,
         QMessageBox::Warning},
    };
    for (const Case& c : cases) {
      QCOMPARE(qtui::ButtonsFor(c.buttons), c.qt_buttons);
      QCOMPARE(qtui::IconFor(c.icon), c.qt_icon);
    }
    const std::pair<QMessageBox::StandardButton, Answer> answers[] = {
        {QMessageBox::Ok, Answer::Ok},         {QMessageBox::Cancel, Answer::Cancel},
        {QMessageBox::Abort, Answer::Abort},   {QMessageBox::Retry, Answer::Retry},
        {QMessageBox::Ignore, Answer::Ignore}, {QMessageBox::Yes, Answer::Yes},
        {QMessageBox::No, Answer::No},         {QMessageBox::NoButton, Answer::Cancel},
    };
    for (const auto& [button, answer] : answers) QVERIFY(qtui::AnswerForButton(button) == answer);
  }

  // The real box: clicking a button gives its answer; the text keeps its
  // "&" and shows "\r\n" as a line break.
  void ShownBoxAnswersWithThePressedButton() {
    QString shown;
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      QVERIFY(box);
      shown = box->text();
      box->button(QMessageBox::No)->click();
    });
    QVERIFY(qtui::ShowMessageBox(nullptr, {"A & B\r\nC", Buttons::YesNoCancel, Icon::None}) ==
            Answer::No);
    QCOMPARE(shown, QString("A & B\nC"));
  }

  // Long release notes in the update question: the box shows their start
  // and the question at the end, fits on the screen, and keeps the whole
  // text in its details.
  void ALongTextKeepsTheBoxOnTheScreenAndTheQuestionInSight() {
    std::string notes = "バージョン 2.0 がリリースされています。\r\n\r\n";
    for (int line = 1; line <= 300; ++line) notes += "- 変更点 " + std::to_string(line) + "\r\n";
    notes += "\r\n公式サイトを開きますか？";
    QString shown, details;
    int height = 0;
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      QVERIFY(box);
      shown = box->text();
      details = box->detailedText();
      height = box->sizeHint().height();
      box->button(QMessageBox::Yes)->click();
    });
    QVERIFY(qtui::ShowMessageBox(nullptr, {notes, Buttons::YesNo, Icon::Question}) == Answer::Yes);
    QVERIFY(shown.startsWith("バージョン 2.0 がリリースされています。\n"));
    QVERIFY(shown.endsWith("\n公式サイトを開きますか？"));
    QVERIFY(shown.contains("…"));
    QCOMPARE(details, qtui::FromText(notes));
    QVERIFY2(height < 700, std::to_string(height).c_str());
  }
};

QTEST_MAIN(QtJobWindowTest)
#include "qt_job_window_test.moc"
