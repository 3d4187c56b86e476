// Which options a job window opens with: a run started from the main window
// has no command line, so the task's own values hold; a command line's
// values replace them.

#include <cstdlib>
#include <optional>
#include <string>

#include <QApplication>
#include <QCheckBox>
#include <QTimer>

#include <gtest/gtest.h>

#include "app/desktop/window_front_end.h"
#include "support/scratch_dir.h"
#include "tasks/backup_task.h"
#include "tasks/command_line.h"

namespace app {
namespace {

constexpr const char* kResetArchiveBox = "バックアップ後、ファイルのアーカイブ属性を解除する";

QApplication& Application() {
  static int argc = 1;
  static char name[] = "window_front_end_test";
  static char* argv[] = {name, nullptr};
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static QApplication application(argc, argv);
  return application;
}

// Opens the task's job window as `options` ask and reads the reset-archive
// box once it is shown, closing the window without a run.
bool ResetArchiveBoxOnOpening(tasks::BackupTask& task, const tasks::CCommandLine& options) {
  Application();
  bool checked = false, found = false;
  QTimer::singleShot(0, [&] {
    QWidget* window = QApplication::activeModalWidget();
    if (!window) return;
    for (QCheckBox* box : window->findChildren<QCheckBox*>())
      if (box->text() == QString::fromUtf8(kResetArchiveBox)) {
        checked = box->isChecked();
        found = true;
      }
    window->close();
  });
  const JobRunner run = task.Type == tasks::IsoImage ? RunDiscJobInWindow : RunFolderJobInWindow;
  const JobResult result = run(task, options);
  EXPECT_TRUE(found);
  EXPECT_FALSE(result.closed_with_ok);
  return checked;
}

// The task's own option holds unless a command line gives reset_archive.
TEST(WindowFrontEnd, TheMainWindowsRunKeepsTheTasksOptionsAndACommandLineReplacesThem) {
  orvtest::ScratchDir dir;
  const struct {
    std::int32_t type;
    bool from_command_line;
    std::optional<int> reset_archive;
    bool expected;
  } cases[] = {
      {tasks::Mirror, false, {}, true},
      {tasks::Mirror, true, {}, true},
      {tasks::Mirror, true, 0, false},
      {tasks::IsoImage, false, {}, true},
      {tasks::IsoImage, true, {}, true},
      {tasks::IsoImage, true, 0, false},
  };
  for (const auto& c : cases) {
    tasks::BackupTask task = tasks::NewTaskDefaults();
    task.Name = "Daily";
    task.Type = c.type;
    task.Source = {dir / "src"};
    task.Destination = dir / "dst";
    task.ResetArchiveAttr = 1;
    tasks::CCommandLine options;  // the main window's: no task named
    options.run_mode = tasks::CCommandLine::OpenAndWait;
    if (c.from_command_line) options.task_name = "Daily";
    options.reset_archive = c.reset_archive;
    EXPECT_EQ(ResetArchiveBoxOnOpening(task, options), c.expected)
        << "type " << c.type << (c.from_command_line ? ", command line" : ", main window");
  }
}

}  // namespace
}  // namespace app
