#pragma once
// Answers the modal windows a test's code opens, in order: each handler gets
// the next modal window that appears and closes it (a button click, accept,
// reject). Windows appearing after the script ran out are rejected, so a
// test never hangs on an unexpected box.

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace orvtest {

class ModalScript {
 public:
  using Handler = std::function<void(QWidget* modal)>;

  explicit ModalScript(std::vector<Handler> handlers) : handlers_(handlers.begin(), handlers.end()) {
    QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
    timer_.start(5);
  }

  // Class names of the windows answered, in order.
  const std::vector<std::string>& Seen() const { return seen_; }
  // Texts of the message boxes answered, in order.
  const std::vector<QString>& Texts() const { return texts_; }

  // A handler that presses `button` of a message box.
  static Handler Press(QMessageBox::StandardButton button) {
    return [button](QWidget* modal) {
      auto* box = qobject_cast<QMessageBox*>(modal);
      if (box && box->button(button)) box->button(button)->click();
    };
  }

 private:
  void Poll() {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || modal == last_) return;
    last_ = modal;
    seen_.push_back(modal->metaObject()->className());
    if (auto* box = qobject_cast<QMessageBox*>(modal)) texts_.push_back(box->text());
    if (handlers_.empty()) {
      QMetaObject::invokeMethod(modal, "reject");
      return;
    }
    Handler handler = std::move(handlers_.front());
    handlers_.pop_front();
    handler(modal);
  }

  std::deque<Handler> handlers_;
  QTimer timer_;
  QPointer<QWidget> last_;
  std::vector<std::string> seen_;
  std::vector<QString> texts_;
};

}  // namespace orvtest
