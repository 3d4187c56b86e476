#pragma once
// The restore window (CDecryptDlg's dialog): a password field and a drop
// target. Dropping files and folders from a file manager (text/uri-list)
// restores them into a folder the user then chooses; only local files are
// taken, anything else in a drop is ignored. The restore runs on a worker
// thread while this window keeps its event loop, so Cancel works; Cancel
// while busy asks the restore to end and keeps the window open, otherwise
// it closes the window.
//
// The password is read from the field at the drop, handed to the restore
// and wiped after it; it is never shown, logged or put in a title.
//
// GUI thread only.

#include <functional>
#include <string>
#include <vector>

#include <QDialog>

#include "restore/decrypt_dlg.h"
#include "ui/qt/job_thread.h"
#include "ui/qt/qt_job_window.h"

class QLabel;
class QLineEdit;
class QMimeData;
class QProgressBar;
class QPushButton;

// The local paths of a drop's URLs; other URLs are left out.
std::vector<std::string> LocalDropPaths(const QMimeData& data);

class DecryptDlgWindow : public QDialog, private JobView {
  Q_OBJECT

 public:
  // Asks for the destination: false when declined; `folder` gets the choice.
  using FolderChooser = std::function<bool(std::string& folder)>;

  explicit DecryptDlgWindow(QWidget* parent = nullptr);
  ~DecryptDlgWindow() override;

  // Replaces the folder picker (tests, scripted use). Called on the GUI thread.
  void SetFolderChooser(FolderChooser chooser) { chooser_ = std::move(chooser); }
  // A drop of `items`; ignored while a restore runs or when empty.
  void Drop(const std::vector<std::string>& items);
  bool Busy() const { return thread_.Running(); }
  restore::RestoreOutcome LastOutcome() const { return outcome_; }

  QLineEdit& PasswordEdit() { return *password_; }
  QPushButton& CancelButton() { return *cancel_; }

  void reject() override;

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  // JobView
  void ShowProgress(int position, int range) override;
  void ShowMarquee(bool) override {}
  Answer ShowQuestion(const Question& question) override;
  bool ShowFileList(const FileListRequest&) override;
  void ShowCancelEnabled(bool) override {}
  void ShowLabels() override;

  bool ChooseFolder(std::string& folder);

  QtJobWindow window_;
  restore::CDecryptDlg restore_;
  JobThread thread_;
  FolderChooser chooser_;
  restore::RestoreOutcome outcome_ = restore::RestoreOutcome::Completed;

  QLineEdit* password_;
  QLabel* status_;
  QProgressBar* progress_;
  QPushButton* cancel_;
};
