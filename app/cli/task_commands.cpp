// orvandel-cli tasks | show TASK | set-password TASK

#include <ostream>

#include "app/cli/cli.h"
#include "app/cli/password_input.h"
#include "app/cli/schedule_commands.h"
#include "platform/text/encoding.h"
#include "tasks/password.h"
#include "tasks/settings.h"
#include "tasks/task_store.h"
#include "tasks/task_summary.h"

namespace app::cli {
namespace {

void OpenHomeStore(tasks::TaskStore& store) {
  const tasks::ProgramFolders folders = tasks::ResolveProgramFolders();
  tasks::InitializeSettings(folders);
  store.OpenStore(folders.task);
}

// The task named by the single remaining argument, or nullptr after saying why.
tasks::BackupTask* NamedTask(Invocation& call, tasks::TaskStore& store) {
  if (call.arguments.size() != 1) {
    call.err << "orvandel-cli: name one task\n";
    return nullptr;
  }
  const std::ptrdiff_t index = FindNamedTask(store, call.arguments[0], call.err);
  return index < 0 ? nullptr : &store.at(static_cast<size_t>(index));
}

std::string Trim(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// The editor's rules for a task password; empty when it is acceptable. The
// task file holds at most 49 characters; the key is the password's code
// page 932 bytes, so every character must have one.
std::string PasswordRuleViolation(const std::string& password) {
  const size_t length = plat::Utf8ToUtf16(password).size();
  if (length == 0) return "パスワードを入力してください。";
  if (length < tasks::kMinPasswordUnits || length > tasks::kMaxPasswordUnits)
    return "パスワードは4～49文字の範囲で入力してください。";
  if (!tasks::PasswordFitsCodePage(password, plat::kCodePageShiftJis))
    return tasks::kPasswordCharactersMessage;
  return {};
}

int ListTasks(Invocation& call) {
  if (!call.arguments.empty()) return kCliUsage;
  tasks::TaskStore store;
  OpenHomeStore(store);
  for (const tasks::BackupTask& task : store.tasks()) {
    call.out << task.Name << "\t" << tasks::BackupTypeText(task.Type) << "\t"
             << (task.LastBackup.empty() ? "-" : task.LastBackup) << "\n";
  }
  return kCliOk;
}

int ShowTask(Invocation& call) {
  tasks::TaskStore store;
  OpenHomeStore(store);
  const tasks::BackupTask* task = NamedTask(call, store);
  if (!task) return kCliUsage;
  for (const tasks::SummaryRow& row : tasks::BuildTaskSummary(*task)) {
    if (row.heading) {
      call.out << "[" << row.label << "]\n";
      continue;
    }
    call.out << "  " << Trim(row.label) << ":";
    for (size_t i = 0; i < row.values.size(); ++i)
      call.out << (i == 0 ? " " : "\n      ") << row.values[i];
    call.out << "\n";
  }
  PrintScheduleRow(task->Name, call.out);
  return kCliOk;
}

int SetPassword(Invocation& call) {
  PasswordSource source{call.TakeOption("--password-file"), true};
  tasks::TaskStore store;
  OpenHomeStore(store);
  tasks::BackupTask* task = NamedTask(call, store);
  if (!task) return kCliUsage;
  // Said before the password is asked for: it could not be stored.
  if (std::string problem; !tasks::PasswordKey(problem)) {
    call.err << problem << "\n";
    return kCliFailed;
  }
  std::string password, error;
  if (!ReadPassword(source, password, error)) {
    call.err << error << "\n";
    return kCliFailed;
  }
  password = Trim(password);
  if (const std::string violation = PasswordRuleViolation(password); !violation.empty()) {
    call.err << violation << "\n";
    return kCliFailed;
  }
  try {
    task->Password = tasks::ScramblePassword(password);
  } catch (const tasks::PasswordNotStored& refused) {
    call.err << refused.what() << "\n";
    return kCliFailed;
  }
  if (!store.SaveTaskFields(*task, tasks::kPasswordField)) {
    call.err << "orvandel-cli: the task file could not be written\n";
    return kCliFailed;
  }
  if (task->Encryption != tasks::QveEncrypted)
    call.out << "The password is stored; the task encrypts only when its encoding is set to encryption.\n";
  return kCliOk;
}

}  // namespace

std::vector<Command> TaskCommands() {
  return {
      {"tasks", "tasks", "List the tasks: name, type and last backup.",
       "タスクの一覧（名前、種別、前回のバックアップ日時）を表示します。", ListTasks},
      {"show", "show TASK", "Print the summary of a task.", "タスクの概要を表示します。", ShowTask},
      {"set-password", "set-password TASK [--password-file FILE]",
       "Store the task's encryption password, scrambled: 4 to 49 characters, each one that "
       "Shift JIS (code page 932) can hold.",
       "タスクの暗号化パスワード（シフトJISで表せる4～49文字）を保存します。", SetPassword},
  };
}

}  // namespace app::cli
