// orvandel-cli restore --to DEST ITEM... | list ARCHIVE.qva | verify ITEM...

#include <ostream>

#include "app/cli/cli.h"
#include "app/cli/password_input.h"
#include "kiln/qva/qva_archive_source.h"
#include "kiln/qva/qva_index_walker.h"
#include "platform/base/error.h"
#include "platform/base/filetime.h"
#include "platform/fs/file_operations.h"
#include "platform/security/security_attributes.h"
#include "platform/session/termination_signals.h"
#include "restore/decrypt_dlg.h"
#include "restore/restore_messages.h"
#include "restore/restore_paths.h"
#include "ui/console/console_job_window.h"

namespace app::cli {
namespace {

// The password of a restore or a check: none with --no-password (archives
// packed without one), else from the usual sources.
bool TakePassword(Invocation& call, std::string& password) {
  const std::optional<std::string> file = call.TakeOption("--password-file");
  if (call.TakeFlag("--no-password")) {
    password.clear();
    return true;
  }
  std::string error;
  if (ReadPassword(PasswordSource{file, false}, password, error)) return true;
  call.err << error << "\n";
  return false;
}

// What the restore returned as the program's exit status.
int ExitStatusOf(restore::RestoreOutcome outcome) {
  return outcome == restore::RestoreOutcome::Completed ? kCliOk : kCliFailed;
}

// Runs `work` on a restore whose messages and progress go to the terminal
// (stderr), with SIGINT and SIGTERM as its Cancel button.
template <class Work>
restore::RestoreOutcome RunOnConsole(Work work) {
  ConsoleJobWindow window({}, ConsoleStreams::Standard());
  restore::CDecryptDlg dialog(window);
  window.SetStatusSource([&dialog] { return dialog.StatusText(); });
  plat::TerminationSignals signals([&dialog](int) { dialog.OnCancel(); });
  return work(dialog);
}

int Restore(Invocation& call) {
  const std::optional<std::string> destination = call.TakeOption("--to");
  const bool overwrite = call.TakeFlag("--overwrite");
  const bool skip_existing = call.TakeFlag("--skip-existing");
  std::string password;
  if (!destination || destination->empty() || call.arguments.empty() || (overwrite && skip_existing)) {
    call.err << "orvandel-cli: restore --to DEST [--overwrite | --skip-existing] ITEM...\n";
    return kCliUsage;
  }
  if (!TakePassword(call, password)) return kCliFailed;
  // A destination that does not exist yet is made, as the folder browser
  // could -- for its owner only, like everything the restore makes.
  if (!plat::fs::PathIsDirectory(*destination)) {
    const plat::security::SecurityAttributes owner_only = plat::security::SecurityAttributes::OwnerOnly();
    plat::fs::CreateDirectory(*destination, &owner_only);
  }
  const auto choose = [&destination](std::string& folder) {
    if (plat::fs::PathIsDirectory(*destination)) folder = *destination;
    return true;
  };
  bool refused_existing = false;
  const int status = ExitStatusOf(RunOnConsole([&](restore::CDecryptDlg& dialog) {
    dialog.SetExistingFiles(overwrite       ? restore::ExistingFiles::Replace
                            : skip_existing ? restore::ExistingFiles::Keep
                                            : restore::ExistingFiles::Refuse);
    const restore::RestoreOutcome outcome = dialog.OnDropFiles(password, call.arguments, choose);
    refused_existing = !overwrite && !skip_existing && !dialog.LeftAlone().empty();
    return outcome;
  }));
  if (refused_existing)
    call.err << "orvandel-cli: files already in DEST were left alone; use --overwrite to replace them "
                "or --skip-existing to keep them\n";
  return status;
}

int Verify(Invocation& call) {
  std::string password;
  if (call.arguments.empty()) {
    call.err << "orvandel-cli: verify ITEM...\n";
    return kCliUsage;
  }
  if (!TakePassword(call, password)) return kCliFailed;
  return ExitStatusOf(RunOnConsole([&](restore::CDecryptDlg& dialog) {
    return dialog.Verify(password, call.arguments);
  }));
}

std::string TimeText(plat::FILETIME time) {
  return plat::FormatLocalTime(plat::ToLocalTime(time));
}

// An entry name for the terminal: "/" between its parts, no control characters.
std::string ShownName(const std::string& stored) {
  std::string name = restore::PrintableName(stored);
  for (char& c : name) {
    if (c == '\\') c = '/';
  }
  return name;
}

// Prints each entry as it is read from the index, so that memory stays the
// same for any number of entries.
int List(Invocation& call) {
  if (call.arguments.size() != 1) {
    call.err << "orvandel-cli: list ARCHIVE.qva\n";
    return kCliUsage;
  }
  kiln::qva::QvaArchiveSource archive;
  if (!archive.Open(call.arguments[0])) {
    call.err << call.arguments[0] << "\n" << restore::kArchiveUnreadableMessage << "\n";
    return kCliFailed;
  }
  kiln::qva::QvaIndexWalker index(archive);
  kiln::qva::QvaIndexEntry entry;
  kiln::qva::QvaIndexStream stream;
  call.out << "name\tsize\tcreated\taccessed\tmodified\tstreams\n";
  while (index.NextEntry(entry)) {
    std::string named;
    std::uint64_t size = 0;
    std::uint16_t read = 0;
    for (; read < entry.record.stream_count && index.NextStream(stream); ++read) {
      if (stream.name.empty()) {
        size = stream.record.uncompressed_size;
      } else {
        // Appended, not "literal" + string: g++ 12 at -O3 warns -Wrestrict on that.
        named.append("\t").append(ShownName(stream.name)).append("\t");
        named.append(std::to_string(stream.record.uncompressed_size)).append("\n");
      }
    }
    if (read < entry.record.stream_count) break;  // an unsound stream record: no line for it
    call.out << ShownName(entry.name) << (entry.record.IsFolder() ? "/" : "") << "\t"
             << (entry.record.IsFolder() ? std::string("-") : std::to_string(size)) << "\t"
             << TimeText(entry.record.creation_time) << "\t" << TimeText(entry.record.last_access_time)
             << "\t" << TimeText(entry.record.last_write_time) << "\t" << entry.record.stream_count
             << "\n"
             << named;
  }
  if (plat::GetLastError() != plat::ERROR_NO_MORE_FILES) {
    call.err << call.arguments[0] << "\n" << plat::ErrorMessage(plat::GetLastError()) << "\n";
    return kCliFailed;
  }
  return kCliOk;
}

}  // namespace

std::vector<Command> RestoreCommands() {
  return {
      {"restore",
       "restore --to DEST [--overwrite | --skip-existing] [--password-file FILE | --no-password] ITEM...",
       "Restore QVE files, QVA archives and folders of QVE files into DEST. A file already in DEST is "
       "left alone and the restore fails, unless --overwrite (replace it) or --skip-existing (keep it).",
       "QVEファイル、QVAファイル、QVEファイルを含むフォルダーを DEST に復元します。DEST に既にあるファイルは、"
       "--overwrite（置き換える）か --skip-existing（残す）を指定しない限り上書きせず、失敗として報告します。",
       Restore},
      {"list", "list ARCHIVE.qva",
       "List the entries of a QVA archive: name, size, times and streams.",
       "QVAファイルの内容（名前、サイズ、日時、ストリーム）を表示します。", List},
      {"verify", "verify [--password-file FILE | --no-password] ITEM...",
       "Decode QVE files and QVA archives without writing them; report every file whose digest or CRC does not match.",
       "QVEファイルとQVAファイルを書き出さずに復号し、ダイジェストまたはCRCが一致しないファイルを報告します。",
       Verify},
  };
}

}  // namespace app::cli
