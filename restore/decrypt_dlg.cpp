#include "restore/decrypt_dlg.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <memory>

#include "kiln/qva/unpack/qva_destination.h"
#include "kiln/qva/unpack/qva_unpacker.h"
#include "kiln/qve/qve_codec.h"
#include "platform/base/error.h"
#include "platform/fs/file_info.h"
#include "platform/fs/file_operations.h"
#include "platform/text/display_width.h"
#include "platform/text/path_text.h"
#include "restore/restore_messages.h"
#include "restore/restore_password.h"
#include "restore/restore_paths.h"

namespace restore {
namespace {

namespace unpack = kiln::qva::unpack;

// Neither format records the rights of what it holds: what a restore
// creates is for its owner only.
constexpr plat::security::SecurityAttributes kOwnerOnly = plat::security::SecurityAttributes::OwnerOnly();

constexpr int kStatusColumns = 40;
constexpr std::size_t kQveExtensionLength = 4;
// Failures listed in one message box; the rest are counted.
constexpr std::size_t kListedFailures = 50;

// A bar position and range that fit the window's int, in proportion.
void SetScaledProgress(JobWindow& window, std::int64_t position, std::int64_t range) {
  while (range > INT_MAX) {
    range /= 2;
    position /= 2;
  }
  window.SetProgress(static_cast<int>(position), static_cast<int>(range));
}

std::string NameWithoutQveExtension(const std::string& path) {
  const std::string name(plat::LastComponent(path));
  return name.substr(0, name.size() - kQveExtensionLength);
}

// The folder a dropped folder is recreated as under the destination; a
// name that is no name ("/", ".", "..") is restored straight into it.
std::string DroppedFolderName(const std::string& folder) {
  const std::string name(plat::LastComponent(folder));
  if (name.empty() || name == "/" || name == "." || name == "..") return {};
  return name;
}

std::vector<std::string_view> SplitPath(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (std::size_t slash = path.find('/'); slash != std::string_view::npos;
       start = slash + 1, slash = path.find('/', start)) {
    parts.push_back(path.substr(start, slash - start));
  }
  parts.push_back(path.substr(start));
  return parts;
}

bool IsCorruption(plat::DWORD code) { return code == plat::ERROR_INVALID_DATA; }

bool Exists(const std::string& path) {
  return plat::fs::GetFileAttributes(path) != plat::fs::INVALID_FILE_ATTRIBUTES;
}

}  // namespace

CDecryptDlg::CDecryptDlg(JobWindow& window) : window_(window) {}

CDecryptDlg::~CDecryptDlg() = default;

RestoreOutcome CDecryptDlg::OnDropFiles(const std::string& typed_password,
                                        const std::vector<std::string>& items,
                                        const DestinationChooser& choose_destination) {
  return Run(Mode::Restore, typed_password, items, choose_destination);
}

RestoreOutcome CDecryptDlg::Verify(const std::string& typed_password,
                                   const std::vector<std::string>& items) {
  return Run(Mode::Verify, typed_password, items, nullptr);
}

bool CDecryptDlg::OnCancel() {
  if (!busy_) return true;
  cancel_requested_ = true;
  return false;
}

std::string CDecryptDlg::StatusText() const {
  std::lock_guard lock(status_mutex_);
  return status_text_;
}

RestoreOutcome CDecryptDlg::Run(Mode mode, const std::string& typed_password,
                                const std::vector<std::string>& items,
                                const DestinationChooser& choose_destination) {
  if (const char* refusal = RestorePasswordRefusal(typed_password)) {
    Warn(refusal);
    return RestoreOutcome::Refused;
  }
  const std::optional<std::string> key = RestoreKeyFromPassword(typed_password);
  // A QVE key cannot be empty: say so before anything is chosen or written.
  for (const std::string& item : items) {
    if (key->empty() && HasQveExtension(item)) {
      Warn(kPasswordRequiredMessage);
      return RestoreOutcome::Refused;
    }
  }
  busy_ = true;
  cancel_requested_ = false;  // an earlier cancel does not end this restore
  mode_ = mode;
  key_ = *key;
  item_failed_ = false;
  found_backup_ = false;
  left_alone_.clear();
  qve_failures_.clear();
  qve_files_matched_ = 0;

  RestoreOutcome outcome = RestoreOutcome::NoDestination;
  destination_.clear();
  if (mode == Mode::Verify || choose_destination(destination_)) {
    if (mode == Mode::Restore && destination_.empty()) {
      char text[64];
      std::snprintf(text, sizeof(text), kDestinationErrorFormat, plat::GetLastError());
      Warn(text);
    } else {
      outcome = ProcessItems(items);
    }
  }
  codec_.reset();

  SetStatus("");
  window_.SetProgress(0, kProgressNone);
  ReportQveFailures();
  if (!left_alone_.empty()) ReportLeftAlone();
  if (outcome == RestoreOutcome::Completed && item_failed_) outcome = RestoreOutcome::ItemsFailed;
  if (outcome == RestoreOutcome::NothingToRestore) Warn(kNothingToRestoreMessage);
  if (outcome == RestoreOutcome::Cancelled) Warn(kCancelledMessage);
  // Completed means every file came back (Completed needs something to
  // restore); any other outcome has already been reported.
  if (outcome == RestoreOutcome::Completed)
    window_.Ask({kCompletedMessage, Buttons::Ok, Icon::Information});
  busy_ = false;
  return outcome;
}

RestoreOutcome CDecryptDlg::ProcessItems(const std::vector<std::string>& items) {
  items_done_ = 0;
  items_found_ = static_cast<std::int64_t>(items.size());
  ShowItemsProgress();
  for (const std::string& item : items) {
    const Step step = ProcessItem(item);
    ++items_done_;
    ShowItemsProgress();
    if (cancel_requested_) return RestoreOutcome::Cancelled;
    if (step == Step::Stop) return RestoreOutcome::Ended;
  }
  if (item_failed_) return RestoreOutcome::ItemsFailed;
  return found_backup_ ? RestoreOutcome::Completed : RestoreOutcome::NothingToRestore;
}

CDecryptDlg::Step CDecryptDlg::ProcessItem(const std::string& item) {
  SetStatus(item);
  const plat::DWORD attributes = plat::fs::GetFileAttributes(item);
  if (attributes == plat::fs::INVALID_FILE_ATTRIBUTES) {
    ReportItemProblem(item, kItemMissingMessage);
    return Step::Next;
  }
  if (attributes & plat::fs::FILE_ATTRIBUTE_DIRECTORY) return DecodeFolder(item);
  if (HasQveExtension(item)) {
    found_backup_ = true;
    const std::string name = NameWithoutQveExtension(item);
    return name.empty() ? Step::Next : DecodeQve(item, destination_ + "/" + name);
  }
  if (HasQvaExtension(item)) {
    found_backup_ = true;
    return UnpackQva(item);
  }
  ReportItemProblem(item, kNotABackupMessage);
  return Step::Next;
}

// Every QVE file below `folder` goes to the same place below the dropped
// folder's name under the destination, and every folder below it is made
// there too (empty ones included). The folders on the way are made (or
// found) as real folders: a symbolic link among them -- one already in the
// destination -- is never followed out of it; that file is reported and
// the others go on.
CDecryptDlg::Step CDecryptDlg::DecodeFolder(const std::string& folder) {
  const QveTree tree = CollectQveTree(folder);
  const std::vector<std::string>& files = tree.files;
  found_backup_ |= !files.empty();
  items_found_ += static_cast<std::int64_t>(files.size());
  ShowItemsProgress();
  unpack::QvaDestination destination;
  if (mode_ == Mode::Restore && !destination.Reset(destination_, &kOwnerOnly)) {
    Warn(destination_ + "\r\n" + plat::ErrorMessage(plat::GetLastError()));
    return Step::Stop;
  }
  const std::string base = DroppedFolderName(folder);
  if (mode_ == Mode::Restore && !files.empty()) MakeFolders(destination, base, tree.folders);
  for (const std::string& relative : files) {
    if (cancel_requested_) break;
    const std::string path = folder + "/" + relative;
    SetStatus(path);
    Step step = Step::Next;
    const std::string restored = relative.substr(0, relative.size() - kQveExtensionLength);
    if (!plat::LastComponent(restored).empty() && restored.back() != '/') {  // ".qve" alone names no file
      std::string target;
      if (mode_ == Mode::Verify || destination.Prepare(SplitPath(plat::JoinPath(base, restored)), false, target)) {
        step = DecodeQve(path, target);
      } else {
        const plat::DWORD code = plat::GetLastError();
        ReportItemProblem(path, code == plat::ERROR_INVALID_DATA ? kLinkInPathMessage
                                                                 : plat::ErrorMessage(code).c_str());
      }
    }
    ++items_done_;
    ShowItemsProgress();
    if (step == Step::Stop) return Step::Stop;
  }
  return Step::Next;
}

// Makes `base` and each of `folders` below it (parts separated by "/")
// under the destination, as real folders; one that cannot be made is left
// out (a file restored into it reports why).
void CDecryptDlg::MakeFolders(unpack::QvaDestination& destination, const std::string& base,
                              const std::vector<std::string>& folders) {
  std::vector<std::string> all{base};
  for (const std::string& relative : folders) all.push_back(plat::JoinPath(base, relative));
  for (const std::string& relative : all) {
    std::string path;
    if (relative.empty() || !destination.Prepare(SplitPath(relative), true, path)) continue;
    plat::fs::CreateDirectory(path, &kOwnerOnly);
  }
}

// Decodes `qve_path` into `restored`, or checks it in memory when verifying
// (`restored` unused). A damaged file is noted and the restore goes on; a
// failure to read or write ends it, since it would fail the files after it
// as well.
CDecryptDlg::Step CDecryptDlg::DecodeQve(const std::string& qve_path, const std::string& restored) {
  if (key_.empty()) {
    Warn(kPasswordRequiredMessage);
    return Step::Stop;
  }
  if (mode_ == Mode::Restore && existing_files_ != ExistingFiles::Replace && Exists(restored)) {
    left_alone_.push_back(restored);
    return Step::Next;
  }
  if (!codec_) {
    codec_ = std::make_unique<kiln::QveCodec>(
        [this](std::uint64_t, std::uint64_t) { return cancel_requested_ ? 0 : 1; });
  }
  const auto* key = reinterpret_cast<const std::uint8_t*>(key_.data());
  int result = kiln::kQveSuccess;
  if (mode_ == Mode::Verify) {
    result = codec_->VerifyFile(qve_path, key, key_.size());
  } else {
    codec_->SetReplaceExisting(existing_files_ == ExistingFiles::Replace);
    result = codec_->DecodeFile(qve_path, restored, key, key_.size());
  }
  const plat::DWORD code = plat::GetLastError();
  if (result == kiln::kQveFailed && code == plat::ERROR_ALREADY_EXISTS && mode_ == Mode::Restore) {
    left_alone_.push_back(restored);  // it appeared while this one was decoded
    return Step::Next;
  }
  switch (result) {
    case kiln::kQveSuccess:
      ++qve_files_matched_;
      return Step::Next;
    case kiln::kQveCancelled:
      return Step::Stop;
    case kiln::kQveDigestMismatch:
      break;
    default:
      if (IsCorruption(code)) break;
      Warn(qve_path + "\r\n" + plat::ErrorMessage(code));
      if (mode_ == Mode::Verify) {
        item_failed_ = true;
        return Step::Next;
      }
      return Step::Stop;
  }
  // Damaged: nothing of it stays (the codec wiped what it wrote); it is
  // listed at the end.
  item_failed_ = true;
  qve_failures_.push_back({qve_path, result == kiln::kQveDigestMismatch});
  return Step::Next;
}

CDecryptDlg::Step CDecryptDlg::UnpackQva(const std::string& archive_path) {
  unpack::QvaUnpacker unpacker;  // every stage gets 32 buffers of 1 MiB
  unpack::QvaReader& reader = unpacker.Reader();
  reader.SetReplaceExisting(existing_files_ == ExistingFiles::Replace);
  if (!unpacker.Prepare() || !reader.Start() ||
      !reader.OpenArchive(archive_path, &kOwnerOnly, key_)) {
    const plat::DWORD code = plat::GetLastError();
    reader.Stop();
    reader.Cleanup();
    Warn(code == plat::ERROR_WRONG_PASSWORD_QVA ? kPasswordMismatchMessage
                                               : kArchiveUnreadableMessage);
    item_failed_ = true;
    return Step::Next;
  }
  const bool walked = mode_ == Mode::Verify
                          ? reader.Verify(OnArchiveStream, this)
                          : reader.Extract(destination_, OnArchiveStream, this, true);
  const plat::DWORD walk_error = walked ? 0 : plat::GetLastError();
  while (!cancel_requested_ && reader.IsRunning() && !reader.WaitIdle(true, 100)) {
  }
  if (!cancel_requested_) reader.Finish();
  reader.Stop();
  const std::vector<unpack::QvaUnpackFailure> failures = unpacker.Failures();
  reader.Cleanup();
  if (!cancel_requested_) ReportArchiveFailures(archive_path, walk_error, failures);
  return Step::Next;
}

int CDecryptDlg::OnArchiveStream(unpack::QvaReader*, const std::string& relative_name,
                                 std::uint64_t file_number, std::uint64_t file_count,
                                 const kiln::qva::QvaFileRecord&, const kiln::qva::QvaStreamRecord&,
                                 void* context, bool*, bool* wait) {
  CDecryptDlg& self = *static_cast<CDecryptDlg*>(context);
  self.SetStatus(relative_name);
  SetScaledProgress(self.window_, static_cast<std::int64_t>(file_number + 1),
                    static_cast<std::int64_t>(file_count));
  // One stream at a time from the archive while the later stages work on it.
  *wait = true;
  return self.cancel_requested_ ? 0 : 1;
}

void CDecryptDlg::ReportArchiveFailures(const std::string& archive_path, plat::DWORD walk_error,
                                        const std::vector<unpack::QvaUnpackFailure>& failures) {
  std::vector<std::string> lines;
  if (walk_error != 0) lines.push_back(plat::ErrorMessage(walk_error));
  for (const unpack::QvaUnpackFailure& failure : failures) {
    if (failure.code == plat::ERROR_REQUEST_ABORTED) continue;
    const std::string name = failure.relative_name.empty()
                                 ? std::string(plat::LastComponent(archive_path))
                                 : PrintableName(failure.relative_name);
    if (failure.code == plat::ERROR_ALREADY_EXISTS && mode_ == Mode::Restore) {
      left_alone_.push_back(name);
      continue;
    }
    lines.push_back(name + ": " + plat::ErrorMessage(failure.code));
  }
  if (lines.empty()) return;
  item_failed_ = true;
  ReportList(archive_path + "\r\n" + FailedFilesHeading(), lines);
}

// Every QVE file left out, in one message. A digest that does not match
// is what a wrong password gives too: when no QVE file matched at all, the
// password is by far the likelier cause, and that is said once instead.
void CDecryptDlg::ReportQveFailures() {
  const bool password_wrong =
      qve_files_matched_ == 0 && std::any_of(qve_failures_.begin(), qve_failures_.end(),
                                             [](const QveFailure& failure) { return failure.digest_mismatch; });
  if (password_wrong) Warn(kPasswordMismatchMessage);
  std::vector<std::string> lines;
  for (const QveFailure& failure : qve_failures_) {
    if (failure.digest_mismatch && password_wrong) continue;
    lines.push_back(PrintableName(failure.path) + ": " +
                    (failure.digest_mismatch ? kDigestMismatchMessage : kDamagedMessage));
  }
  if (!lines.empty()) ReportList(FailedFilesHeading(), lines);
}

const char* CDecryptDlg::FailedFilesHeading() const {
  return mode_ == Mode::Verify ? kVerifyFailedMessage : kStreamsFailedMessage;
}

// One message box: `text`, then the first lines of `lines` and how many more.
void CDecryptDlg::ReportList(std::string text, const std::vector<std::string>& lines) {
  for (std::size_t i = 0; i < lines.size() && i < kListedFailures; ++i) text += "\r\n" + lines[i];
  if (lines.size() > kListedFailures) {
    char more[64];
    std::snprintf(more, sizeof(more), kMoreFailuresFormat, lines.size() - kListedFailures);
    text += "\r\n" + std::string(more);
  }
  Warn(text);
}

void CDecryptDlg::ReportLeftAlone() {
  std::vector<std::string> names;
  for (const std::string& name : left_alone_) names.push_back(PrintableName(name));
  ReportList(kLeftAloneMessage, names);
  if (existing_files_ == ExistingFiles::Refuse) item_failed_ = true;
}

void CDecryptDlg::ReportItemProblem(const std::string& item, const char* message) {
  item_failed_ = true;
  Warn(PrintableName(item) + "\r\n" + message);
}

void CDecryptDlg::SetStatus(const std::string& path) {
  {
    std::lock_guard lock(status_mutex_);
    status_text_ = plat::CompactPath(PrintableName(path), kStatusColumns);
  }
  window_.RefreshLabels();
}

void CDecryptDlg::ShowItemsProgress() { SetScaledProgress(window_, items_done_, items_found_); }

void CDecryptDlg::Warn(const std::string& text) { window_.Ask({text, Buttons::Ok, Icon::Warning}); }

}  // namespace restore
