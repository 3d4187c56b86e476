#pragma once
// CTaskEditDlg: the task editor, a wizard of five pages in one window that
// writes the user's input into its own copy of a task. Every page checks its
// input when it is left, forwards or back, and stays with a warning box and
// the focus on the field concerned while the input is wrong. The caller
// takes the task after OK; nothing reaches the store before.
//
// Paths are Linux paths: absolute means beginning with "/", a final "/" is
// dropped (except from "/" itself), and "below" compares whole components.
// GUI thread only.

#include <functional>
#include <string>
#include <vector>

#include <QDialog>

#include "tasks/backup_task.h"

class QPushButton;
class QStackedWidget;

// One page of the wizard.
class CTaskEditPage : public QWidget {
 public:
  using QWidget::QWidget;
  // Fills the controls from `task` and adapts them to its Type.
  virtual void Load(const tasks::BackupTask& task, bool edit_mode) = 0;
  // Checks the controls and writes them into `task`; false after a warning.
  virtual bool Store(tasks::BackupTask& task) = 0;
};

namespace qtui {

// Sources as the editor stores them: sorted, each once, none below another.
std::vector<std::string> SortAndDenestSources(std::vector<std::string> sources);
// Whether `path` is `folder` or lies below it (whole components).
bool IsSameOrBelow(const std::string& path, const std::string& folder);
// The shown number and unit of a size: 3 MiB gives (3, 0x100000).
std::pair<std::int64_t, std::int64_t> SizeWithUnit(std::int64_t size);

}  // namespace qtui

class CTaskEditDlg : public QDialog {
 public:
  // `name_available` answers whether a new task may take a name.
  CTaskEditDlg(const tasks::BackupTask& task, bool edit_mode,
               std::function<bool(const std::string&)> name_available, QWidget* parent = nullptr);

  const tasks::BackupTask& task() const { return task_; }
  int current_page() const { return current_; }
  CTaskEditPage* page(int index) const { return pages_.at(static_cast<size_t>(index)); }
  QPushButton* back_button() const { return back_; }
  QPushButton* next_button() const { return next_; }

  void OnNext();
  void OnBack();

 private:
  void Show(int index);

  tasks::BackupTask task_;
  bool edit_mode_;
  std::vector<CTaskEditPage*> pages_;
  QStackedWidget* stack_;
  QPushButton* back_;
  QPushButton* next_;
  int current_ = 0;
};

// CSelectItemDlg: the extensions (lower-cased) or folder names found below
// the task's sources, sorted and each once, to tick.
class CSelectItemDlg : public QDialog {
 public:
  enum Mode { Extensions, FolderNames };
  CSelectItemDlg(const tasks::BackupTask& task, Mode mode, QWidget* parent = nullptr);

  // The ticked texts in list order (after OK).
  std::vector<std::string> Selected() const;
  class QListWidget* list() const { return list_; }

 private:
  QListWidget* list_;
};

// What CSelectItemDlg lists, without the window.
std::vector<std::string> CollectItems(const std::vector<std::string>& sources, CSelectItemDlg::Mode mode);
