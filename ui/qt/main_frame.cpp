/*
 * The main window: a tab bar with one tab per task, in name order, above a summary of the selected
 * task, with menus and a toolbar built from one command table. Each tab keeps its task's store
 * index, and the selected task is remembered by name, so UpdateView can rebuild the tabs in place
 * after any change. Every command handler works on the selected task through store_ or a commands_
 * callback and then calls AfterTaskListChange, which rebuilds the tabs and sets which commands are
 * enabled.
 */
#include "ui/qt/main_frame.h"

#include <algorithm>

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QMenuBar>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <QUrl>
#include <QVBoxLayout>

#include "engine/job_window.h"
#include "tasks/settings.h"
#include "tasks/update_check.h"
#include "ui/qt/about_dlg.h"
#include "ui/qt/message_box.h"

namespace {

// A change the task folder refused: what failed and where, so that the
// user can look at the folder's rights or free space.
std::string StoreRefused(const char* what) {
  // The failed action, a blank line, then the task folder's path.
  return std::string(what) + "\r\n\r\n" + tasks::Folders().task;
}

// The widest a task's tab grows; a longer name is cut with "…" and shown
// whole in the tab's tooltip.
constexpr int kMaxTabWidth = 240;

// The store's indices in the order of their tasks' names: without regard to
// case first, so that "b" follows "A", then exactly, so the order is total.
std::vector<size_t> ByName(const tasks::TaskStore& store) {
  std::vector<size_t> order(store.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&store](size_t a, size_t b) {
    const QString left = QString::fromStdString(store.at(a).Name);
    const QString right = QString::fromStdString(store.at(b).Name);
    // Example: "Banana" and "banana" fold equal, so exact comparison puts "Banana" first; both
    // come after "apple".
    const int folded = left.compare(right, Qt::CaseInsensitive);
    return folded != 0 ? folded < 0 : left < right;
  });
  return order;
}

}  // namespace

COrvandelView::COrvandelView(tasks::TaskStore& store, QWidget* parent)
    : QWidget(parent), store_(store), tabs_(new QTabBar(this)), summary_(new CTaskView(this)) {
  tabs_->setExpanding(false);
  tabs_->setUsesScrollButtons(true);
  tabs_->setElideMode(Qt::ElideRight);
  // A cap on each tab's width lets ElideRight cut long names.
  tabs_->setStyleSheet(QString("QTabBar::tab { max-width: %1px; }").arg(kMaxTabWidth));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(tabs_);
  layout->addWidget(summary_, 1);
  // Fires when the user switches tabs; UpdateView blocks it while it rebuilds.
  connect(tabs_, &QTabBar::currentChanged, this, [this] { RebuildSummary(); });
}

void COrvandelView::UpdateView() {
  const QSignalBlocker quiet(tabs_);  // one rebuild at the end, not one per tab
  // Read before any tab is removed, so a deleted task's place can be found again.
  const int kept_position = tabs_->currentIndex();
  const std::vector<size_t> order = ByName(store_);
  while (tabs_->count() > static_cast<int>(order.size())) tabs_->removeTab(tabs_->count() - 1);
  // added: first tab whose name was not shown before; selected: first tab with the old selected
  // name. On the first call no name was shown before, so tab 0 is selected.
  int added = -1, selected = -1;
  std::vector<std::string> names;
  for (int tab = 0; tab < static_cast<int>(order.size()); ++tab) {
    const std::string& name = store_.at(order[static_cast<size_t>(tab)]).Name;
    // A tab's text is plain: "&" in a name is not a mnemonic.
    const QString text = qtui::EscapeMnemonics(QString::fromStdString(name));
    if (tab < tabs_->count()) tabs_->setTabText(tab, text);
    else tabs_->addTab(text);
    // The tab data is needed because tab order is name order, not store order.
    tabs_->setTabData(tab, QVariant::fromValue(static_cast<qulonglong>(order[static_cast<size_t>(tab)])));
    tabs_->setTabToolTip(tab, QString::fromStdString(name));
    const bool was_shown = std::find(shown_names_.begin(), shown_names_.end(), name) != shown_names_.end();
    if (!was_shown && added < 0) added = tab;
    if (name == selected_name_ && selected < 0) selected = tab;
    names.push_back(name);
  }
  shown_names_ = std::move(names);
  // A new (or renamed) task is selected; else the task that was; else the
  // tab that took the place of a deleted one.
  if (added >= 0) selected = added;
  // Example: tab 4 of 5 deleted gives min(4, 3) = 3, the new last tab; with no tabs it gives -1,
  // no selection.
  if (selected < 0) selected = std::min(kept_position, tabs_->count() - 1);
  tabs_->setCurrentIndex(selected);
  RebuildSummary();
}

int COrvandelView::SelectedIndex() const {
  const int tab = tabs_->currentIndex();
  if (tab < 0) return -1;
  // An index past the store's end, left over from before a change, counts as no selection.
  const auto index = static_cast<size_t>(tabs_->tabData(tab).toULongLong());
  return index < store_.size() ? static_cast<int>(index) : -1;
}

void COrvandelView::RebuildSummary() {
  const int index = SelectedIndex();
  if (index < 0) {
    selected_name_.clear();
    summary_->clear();
    return;
  }
  // Remembered so the next UpdateView selects this task wherever it now sorts.
  selected_name_ = store_.at(static_cast<size_t>(index)).Name;
  summary_->ShowTask(store_.at(static_cast<size_t>(index)));
}

CMainFrame::CMainFrame(tasks::TaskStore& store, qtui::MainCommands commands)
    : store_(store), commands_(std::move(commands)), view_(new COrvandelView(store, this)) {
  setWindowTitle("Orvandel");
  resize(720, 800);
  setCentralWidget(view_);
  BuildMenusAndToolbar();
  view_->UpdateView();
  UpdateCommandStates();
}

QAction* CMainFrame::AddCommand(QMenu* menu, qtui::CommandId id, const char* text, const char* prompt,
                                void (CMainFrame::*handler)(), QKeySequence shortcut) {
  auto* action = new QAction(QString::fromUtf8(text), this);
  // The string table's entry: the status-bar prompt, a line break, the tooltip.
  const QStringList parts = QString::fromUtf8(prompt).split('\n');
  action->setStatusTip(parts.value(0));
  // Without a line break the tooltip repeats the prompt; an empty prompt leaves both empty.
  action->setToolTip(parts.value(1, parts.value(0)));
  if (!shortcut.isEmpty()) action->setShortcut(shortcut);
  // With no handler the caller connects the action itself, as Exit and the two view toggles do.
  if (handler) connect(action, &QAction::triggered, this, handler);
  menu->addAction(action);
  // action(id) looks the action up here, so every id used there must have been added first.
  actions_[id] = action;
  return action;
}

void CMainFrame::BuildMenusAndToolbar() {
  using namespace qtui;
  QMenu* file = menuBar()->addMenu("ファイル(&F)");
  AddCommand(file, ID_FILE_NEW, "新規作成(&N)", "新規にタスクを作成\n新規タスク", &CMainFrame::OnNew,
             QKeySequence("Ctrl+N"));
  AddCommand(file, ID_TASK_RUN, "実行(&B)", "タスクの実行\nタスク実行", &CMainFrame::OnRun,
             QKeySequence("Ctrl+B"));
  file->addSeparator();
  AddCommand(file, ID_RESTORE, "QVE・QVAファイルの復元(&D)", "QVE・QVAファイルを復元する\nQVE・QVAファイルを復元する",
             &CMainFrame::OnRestore);
  file->addSeparator();
  AddCommand(file, ID_APP_EXIT, "アプリケーションの終了(&X)", "", nullptr);
  connect(action(ID_APP_EXIT), &QAction::triggered, this, &QWidget::close);

  QMenu* edit = menuBar()->addMenu("編集(&E)");
  AddCommand(edit, ID_TASK_EDIT, "タスクの編集(&E)", "タスクを編集\nタスク編集", &CMainFrame::OnEdit,
             QKeySequence("Ctrl+E"));
  AddCommand(edit, ID_TASK_DELETE, "タスクの削除(&D)", "タスクの削除\nタスク削除", &CMainFrame::OnDelete,
             QKeySequence("Ctrl+D"));
  edit->addSeparator();
  // Ctrl+P is shown with the item but is no accelerator of the window.
  AddCommand(edit, ID_SETTINGS, "全般的な設定\tCtrl+P(&P)", "全般的な設定\n全般的な設定", &CMainFrame::OnSettings);

  QToolBar* toolbar = addToolBar("Orvandel");
  toolbar->setObjectName("toolbar");
  toolbar->setMovable(false);
  QMenu* view = menuBar()->addMenu("表示(&V)");
  AddCommand(view, ID_VIEW_TOOLBAR, "ツール バー(&T)", "", nullptr);
  AddCommand(view, ID_VIEW_STATUS_BAR, "ステータス バー(&S)", "", nullptr);
  for (const CommandId id : {ID_VIEW_TOOLBAR, ID_VIEW_STATUS_BAR}) {
    // Both start checked because the toolbar and status bar start visible.
    action(id)->setCheckable(true);
    action(id)->setChecked(true);
  }
  connect(action(ID_VIEW_TOOLBAR), &QAction::toggled, toolbar, &QWidget::setVisible);
  // The toolbar's own context menu hides it too: the menu item follows.
  connect(toolbar->toggleViewAction(), &QAction::toggled, action(ID_VIEW_TOOLBAR), &QAction::setChecked);
  connect(action(ID_VIEW_STATUS_BAR), &QAction::toggled, this,
          [this](bool on) { statusBar()->setVisible(on); });

  QMenu* help = menuBar()->addMenu("ヘルプ(&H)");
  AddCommand(help, ID_HELP_CONTENTS, "目次(&H)", "ヘルプを表示します\n目次", &CMainFrame::OnHelp);
  AddCommand(help, ID_APP_ABOUT, "バージョン情報(&A)...",
             "プログラム情報、バージョン、著作権を表示します。\nバージョン情報", &CMainFrame::OnAbout);

  // Only these seven commands get toolbar buttons; Exit, Help and the view toggles are menu items
  // only.
  const std::pair<CommandId, QStyle::StandardPixmap> buttons[] = {
      {ID_FILE_NEW, QStyle::SP_FileIcon},        {ID_TASK_RUN, QStyle::SP_MediaPlay},
      {ID_TASK_EDIT, QStyle::SP_FileDialogDetailedView}, {ID_TASK_DELETE, QStyle::SP_TrashIcon},
      {ID_RESTORE, QStyle::SP_DialogOpenButton}, {ID_SETTINGS, QStyle::SP_FileDialogListView},
      {ID_APP_ABOUT, QStyle::SP_MessageBoxInformation}};
  for (const auto& [id, icon] : buttons) {
    action(id)->setIcon(style()->standardIcon(icon));
    toolbar->addAction(action(id));
  }
  // statusBar() creates the bar here, so it exists and shows prompts from the start.
  statusBar()->showMessage(QString());
}

void CMainFrame::UpdateCommandStates() {
  // Run and Delete need a task, New needs the editor callback, and Edit needs both.
  const bool has_task = view_->tabs()->count() > 0;
  const bool has_editor = static_cast<bool>(commands_.edit_task);
  action(qtui::ID_TASK_RUN)->setEnabled(has_task);
  action(qtui::ID_TASK_DELETE)->setEnabled(has_task);
  action(qtui::ID_TASK_EDIT)->setEnabled(has_task && has_editor);
  action(qtui::ID_FILE_NEW)->setEnabled(has_editor);
}

void CMainFrame::AfterTaskListChange() {
  view_->UpdateView();
  UpdateCommandStates();
}

void CMainFrame::HideMainWindow() { aside_.Hide(this); }

void CMainFrame::ShowMainWindow() { aside_.Show(); }

void CMainFrame::BringToFront() {
  // While a job or a dialog runs, its window is the program's window; the
  // main window may be hidden for it and stays so.
  if (QWidget* modal = QApplication::activeModalWidget(); modal && modal != this) {
    modal->raise();
    modal->activateWindow();
    return;
  }
  // Hidden for a job or a restore: it comes back only through ShowMainWindow.
  if (aside_.Hidden()) return;
  // A minimized window is restored before it is raised.
  if (isMinimized()) showNormal();
  show();
  raise();
  activateWindow();
}

void CMainFrame::OnNew() {
  if (!commands_.edit_task) return;
  tasks::BackupTask task;
  // A cancelled editor leaves the store and the tabs unchanged.
  if (!commands_.edit_task(this, task, true)) return;
  // The task list is rebuilt even when the store refused the new task.
  if (!store_.AddTask(task))
    qtui::ShowMessageBox(this, {StoreRefused(tasks::kTaskNotSaved), Buttons::Ok, Icon::Warning});
  AfterTaskListChange();
}

void CMainFrame::OnRun() {
  const int index = view_->SelectedIndex();
  if (index < 0) return;
  tasks::BackupTask& task = store_.at(static_cast<size_t>(index));
  // Only task types from MediaWrite to QvaArchive are run, and only when a run callback is set;
  // the list is rebuilt after every try.
  if (task.Type >= tasks::MediaWrite && task.Type <= tasks::QvaArchive && commands_.run_task)
    commands_.run_task(this, task);
  AfterTaskListChange();
}

void CMainFrame::OnEdit() {
  const int index = view_->SelectedIndex();
  if (index < 0 || !commands_.edit_task) return;
  // The editor works on a copy, so a cancelled edit leaves the stored task as it was.
  tasks::BackupTask copy = store_.at(static_cast<size_t>(index));
  if (commands_.edit_task(this, copy, false)) {
    // The run fields stay as the file holds them: a run may have ended
    // while the editor was open.
    if (store_.SaveTaskFields(copy, tasks::kAllFields & ~tasks::kRunFields)) {
      store_.ReloadTask(copy);
      store_.at(static_cast<size_t>(index)) = copy;
    } else {
      qtui::ShowMessageBox(this, {StoreRefused(tasks::kTaskNotSaved), Buttons::Ok, Icon::Warning});
    }
  }
  AfterTaskListChange();
}

void CMainFrame::OnDelete() {
  const int index = view_->SelectedIndex();
  if (index < 0) return;
  const std::string question = "タスク '" + store_.at(static_cast<size_t>(index)).Name + "' を削除しますか？";
  // Only Cancel stops the deletion; the question names the task.
  if (qtui::ShowMessageBox(this, {question, Buttons::OkCancel, Icon::Question}) == Answer::Cancel)
    return;
  if (!store_.DeleteTask(static_cast<size_t>(index)))
    qtui::ShowMessageBox(this, {StoreRefused(tasks::kTaskNotDeleted), Buttons::Ok, Icon::Warning});
  AfterTaskListChange();
}

void CMainFrame::OnRestore() {
  if (!commands_.restore) return;
  // The window is out of sight for the restore and shown again once the callback returns.
  HideMainWindow();
  commands_.restore(this);
  ShowMainWindow();
}

void CMainFrame::OnSettings() {
  if (commands_.settings) commands_.settings(this);
}

void CMainFrame::OnHelp() {
  const std::string page = tasks::HomePage();
  // Nothing opens unless the home page is a web address.
  if (tasks::IsWebAddress(page)) QDesktopServices::openUrl(QUrl(QString::fromStdString(page)));
}

void CMainFrame::OnAbout() {
  CAboutDlg about(this);
  about.exec();
}
