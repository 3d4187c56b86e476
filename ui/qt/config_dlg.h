#pragma once
// CConfigDlg: the general settings -- the working folder and whether the
// log of a clean run is deleted. OK checks the folder (the checks live with
// the settings) and saves both only when it passes; a refusal is shown as a
// warning and the folder text is selected for correction. Cancel saves
// nothing. GUI thread only.

#include <QDialog>

class QCheckBox;
class QLineEdit;

class CConfigDlg : public QDialog {
  Q_OBJECT

 public:
  explicit CConfigDlg(QWidget* parent = nullptr);

  QLineEdit& FolderEdit() { return *folder_; }
  QCheckBox& DeleteLogBox() { return *delete_log_; }

  void accept() override;

 private:
  void Browse();

  QCheckBox* delete_log_;
  QLineEdit* folder_;
};
