#pragma once
// The main window: CMainFrame (menus, toolbar, status bar, 720 x 800) around
// COrvandelView, a tab per task of the store with the selected task's
// summary (CTaskView) below the tabs. The view turns the commands into the
// task editor, the job windows, the restore window and the settings dialog,
// which the program hands in (MainCommands), and asks the store to save or
// delete. GUI thread only; a job or dialog started here runs modally, so the
// task list cannot change under it.

#include <functional>
#include <map>
#include <string>
#include <vector>

#include <QMainWindow>
#include <QTabBar>

#include "tasks/task_store.h"
#include "ui/qt/task_view.h"
#include "ui/qt/window_aside.h"

class QAction;

namespace qtui {

// Command ids of the menus and toolbar.
enum CommandId : int {
  ID_FILE_NEW = 57600,
  ID_TASK_RUN = 32771,
  ID_RESTORE = 32791,
  ID_APP_EXIT = 57665,
  ID_TASK_EDIT = 32774,
  ID_TASK_DELETE = 32779,
  ID_SETTINGS = 32796,
  ID_VIEW_TOOLBAR = 59392,
  ID_VIEW_STATUS_BAR = 59393,
  ID_HELP_CONTENTS = 57670,
  ID_APP_ABOUT = 57664,
};

// What the main window starts but does not own.
struct MainCommands {
  // Runs `task` in its job window; the run saves its own run fields.
  std::function<void(QWidget* parent, tasks::BackupTask& task)> run_task;
  // The task editor on `task` (a new task when `is_new`); true on OK.
  std::function<bool(QWidget* parent, tasks::BackupTask& task, bool is_new)> edit_task;
  std::function<void(QWidget* parent)> restore;
  std::function<void(QWidget* parent)> settings;
};

}  // namespace qtui

class COrvandelView : public QWidget {
 public:
  COrvandelView(tasks::TaskStore& store, QWidget* parent);

  // After loading and after every change of the task list: one tab per task,
  // in the order of their names; a new task's tab is selected, else the
  // task selected before, else the tab in the place of a deleted one; the
  // summary is rebuilt (emptied when no task is left).
  void UpdateView();
  // The selected task's index, -1 when there is none.
  int SelectedIndex() const;
  void RebuildSummary();

  QTabBar* tabs() const { return tabs_; }
  CTaskView* summary() const { return summary_; }

 private:
  tasks::TaskStore& store_;
  QTabBar* tabs_;  // each tab's data: its task's index in the store
  CTaskView* summary_;
  // The names the tabs showed after the last update, and the selected one:
  // what tells a new task from one that was there.
  std::vector<std::string> shown_names_;
  std::string selected_name_;
};

class CMainFrame : public QMainWindow {
 public:
  CMainFrame(tasks::TaskStore& store, qtui::MainCommands commands);

  COrvandelView* view() const { return view_; }
  QAction* action(qtui::CommandId id) const { return actions_.at(id); }
  // Run, edit and delete need a task; new and edit need the editor.
  void UpdateCommandStates();
  // The view update and the command states after the task list changed.
  void AfterTaskListChange();

  // During a job the main window steps aside.
  void HideMainWindow();
  void ShowMainWindow();
  // Brings the window to the front (a second start of the program); during
  // a job, the job's window instead.
  void BringToFront();

  void OnNew();
  void OnRun();
  void OnEdit();
  void OnDelete();
  void OnRestore();
  void OnSettings();
  void OnHelp();
  void OnAbout();

 private:
  QAction* AddCommand(QMenu* menu, qtui::CommandId id, const char* text, const char* prompt,
                      void (CMainFrame::*handler)(), QKeySequence shortcut = {});
  void BuildMenusAndToolbar();

  tasks::TaskStore& store_;
  qtui::MainCommands commands_;
  COrvandelView* view_;
  std::map<qtui::CommandId, QAction*> actions_;
  qtui::WindowAside aside_;  // hidden for the restore window
};
