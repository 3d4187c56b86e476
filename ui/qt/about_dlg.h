#pragma once
// CAboutDlg: the product's name, version and legal notice, the update check
// and the way to the maker's site. The check runs on a thread of its own so
// that the window keeps answering; its outcome is shown when it is done.
// Addresses are opened with the desktop's browser, and only when they are
// http or https. GUI thread only.

#include <functional>

#include <QDialog>
#include <QUrl>

class QPushButton;

class CAboutDlg : public QDialog {
 public:
  explicit CAboutDlg(QWidget* parent = nullptr);

  // How addresses are opened (the desktop's browser unless a test says otherwise).
  void SetUrlOpener(std::function<void(const QUrl&)> open) { open_url_ = std::move(open); }
  // Seconds each download attempt of the check may take.
  void SetUpdateTimeout(long seconds) { timeout_seconds_ = seconds; }

  void OnCheckUpdate();
  void OnOpenHomePage();

  QPushButton* check_button() const { return check_; }
  QPushButton* home_button() const { return home_; }

 private:
  void OpenWebAddress(const std::string& address);

  QPushButton* check_;
  QPushButton* home_;
  std::function<void(const QUrl&)> open_url_;
  long timeout_seconds_ = 15;
};
