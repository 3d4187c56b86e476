#include "restore/decrypt_dlg.h"

#include <climits>
#include <cstdio>
#include <memory>

#include "kiln/qva/unpack/qva_unpacker.h"
#include "kiln/qve/qve_codec.h"
#include "platform/base/error.h"
#include "platform/fs/file_info.h"
#include "platform/fs/file_operations.h"
#include "platform/fs/unique_file.h"
#include "restore/restore_messages.h"
#include "restore/restore_password.h"
#include "restore/restore_paths.h"

namespace restore {
namespace {

namespace unpack = kiln::qva::unpack;

constexpr std::size_t kStatusLength = 40;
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
  const std::string name = LastPathPart(path);
  return name.substr(0, name.size() - kQveExtensionLength);
}

// The folder a dropped folder is recreated as under the destination; a
// name that is no name ("/", ".", "..") is restored straight into it.
std::string DroppedFolderName(const std::string& folder) {
  const std::string name = LastPathPart(folder);
  if (name.empty() || name == "/" || name == "." || name == "..") return {};
  return name;
}

// Makes `relative` (parts separated by "/") below `root`; existing folders count.
void MakeFolders(const std::string& root, const std::string& relative) {
  std::size_t end = 0;
  while (end != std::string::npos) {
    end = relative.find('/', end + 1);
    plat::fs::CreateDirectory(root + "/" + relative.substr(0, end), nullptr);
  }
}

std::string JoinPath(const std::string& folder, const std::string& name) {
  return name.empty() ? folder : folder + "/" + name;
}

bool IsCorruption(plat::DWORD code) { return code == plat::ERROR_INVALID_DATA; }

}  // namespace

CDecryptDlg::CDecryptDlg(JobWindow& window) : window_(window) {}

CDecryptDlg::~CDecryptDlg() = default;

RestoreOutcome CDecryptDlg::OnDropFiles(const std::string& typed_password,
                                        const std::vector<std::string>& items,
                                        const DestinationChooser& choose_destination) {
  return Run(Mode::Restore, typed_password, items, choose_destination);
}

RestoreOutcome CDecryptDlg::Verify(const std::string& typed_password,
                                   const std::vector<std::string>& items,
                                   const std::string& scratch_folder) {
  scratch_folder_ = scratch_folder;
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
  const std::optional<std::string> key = RestoreKeyFromPassword(typed_password);
  if (!key) {
    Warn(kPasswordLengthMessage);
    return RestoreOutcome::Refused;
  }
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
  if (outcome == RestoreOutcome::Cancelled) Warn(kCancelledMessage);
  if (outcome == RestoreOutcome::Completed || outcome == RestoreOutcome::ItemsFailed)
    window_.MessageBox(kCompletedMessage, MB_OK | MB_ICONINFORMATION);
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
  return item_failed_ ? RestoreOutcome::ItemsFailed : RestoreOutcome::Completed;
}

CDecryptDlg::Step CDecryptDlg::ProcessItem(const std::string& item) {
  SetStatus(item);
  const plat::DWORD attributes = plat::fs::GetFileAttributes(item);
  if (attributes == plat::fs::INVALID_FILE_ATTRIBUTES) return Step::Next;
  if (attributes & plat::fs::FILE_ATTRIBUTE_DIRECTORY) return DecodeFolder(item);
  if (HasQveExtension(item)) return DecodeQve(item, destination_, NameWithoutQveExtension(item));
  if (HasQvaExtension(item)) return UnpackQva(item);
  return Step::Next;
}

CDecryptDlg::Step CDecryptDlg::DecodeFolder(const std::string& folder) {
  const std::vector<std::string> files = CollectQveFiles(folder);
  items_found_ += static_cast<std::int64_t>(files.size());
  ShowItemsProgress();
  const std::string base = DroppedFolderName(folder);
  for (const std::string& relative : files) {
    if (cancel_requested_) break;
    const std::string path = folder + "/" + relative;
    SetStatus(path);
    const std::size_t slash = relative.rfind('/');
    const std::string subfolders =
        JoinPath(base, slash == std::string::npos ? "" : relative.substr(0, slash));
    if (mode_ == Mode::Restore && !subfolders.empty()) MakeFolders(destination_, subfolders);
    const Step step = DecodeQve(path, JoinPath(destination_, subfolders),
                                NameWithoutQveExtension(relative));
    ++items_done_;
    ShowItemsProgress();
    if (step == Step::Stop) return Step::Stop;
  }
  return Step::Next;
}

CDecryptDlg::Step CDecryptDlg::DecodeQve(const std::string& qve_path,
                                         const std::string& target_folder,
                                         const std::string& name) {
  if (name.empty()) return Step::Next;  // ".qve" alone names no file to restore
  if (key_.empty()) {
    Warn(kPasswordRequiredMessage);
    return Step::Stop;
  }
  const std::string target = mode_ == Mode::Verify
                                 ? plat::CreateUniqueFile(scratch_folder_, "verify-")
                                 : target_folder + "/" + name;
  if (target.empty()) {
    Warn(plat::ErrorMessage(plat::GetLastError()));
    return Step::Stop;
  }
  if (!codec_) {
    codec_ = std::make_unique<kiln::QveCodec>(
        [this](std::uint64_t, std::uint64_t) { return cancel_requested_ ? 0 : 1; });
  }
  const int result = codec_->DecodeFile(qve_path, target, reinterpret_cast<const std::uint8_t*>(key_.data()),
                                        key_.size());
  const plat::DWORD code = plat::GetLastError();
  if (mode_ == Mode::Verify) plat::fs::DeleteFile(target);
  switch (result) {
    case kiln::kQveSuccess:
      return Step::Next;
    case kiln::kQveCancelled:
      return Step::Stop;
    case kiln::kQveDigestMismatch:
      if (mode_ == Mode::Verify) break;
      Warn(kPasswordMismatchMessage);
      return Step::Stop;
    default:
      if (mode_ == Mode::Verify && IsCorruption(code)) break;
      Warn(qve_path + "\r\n" + plat::ErrorMessage(code));
      if (mode_ == Mode::Verify) {
        item_failed_ = true;
        return Step::Next;
      }
      return Step::Stop;
  }
  ReportVerifyMismatch(qve_path);
  return Step::Next;
}

CDecryptDlg::Step CDecryptDlg::UnpackQva(const std::string& archive_path) {
  unpack::QvaUnpacker unpacker;  // every stage gets 32 buffers of 1 MiB
  unpack::QvaReader& reader = unpacker.Reader();
  if (!unpacker.Prepare() || !reader.Start() ||
      !reader.OpenArchive(archive_path, nullptr, key_)) {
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
    const std::string name =
        failure.relative_name.empty() ? LastPathPart(archive_path) : PrintableName(failure.relative_name);
    lines.push_back(name + ": " + plat::ErrorMessage(failure.code));
  }
  if (lines.empty()) return;
  item_failed_ = true;
  std::string text = archive_path + "\r\n" +
                     (mode_ == Mode::Verify ? kVerifyFailedMessage : kStreamsFailedMessage);
  for (std::size_t i = 0; i < lines.size() && i < kListedFailures; ++i) text += "\r\n" + lines[i];
  if (lines.size() > kListedFailures) {
    char more[64];
    std::snprintf(more, sizeof(more), kMoreFailuresFormat, lines.size() - kListedFailures);
    text += "\r\n" + std::string(more);
  }
  Warn(text);
}

void CDecryptDlg::ReportVerifyMismatch(const std::string& path) {
  item_failed_ = true;
  Warn(std::string(kVerifyFailedMessage) + "\r\n" + path);
}

void CDecryptDlg::SetStatus(const std::string& path) {
  {
    std::lock_guard lock(status_mutex_);
    status_text_ = CompactPath(PrintableName(path), kStatusLength);
  }
  window_.RefreshLabels();
}

void CDecryptDlg::ShowItemsProgress() { SetScaledProgress(window_, items_done_, items_found_); }

void CDecryptDlg::Warn(const std::string& text) { window_.MessageBox(text, MB_OK | MB_ICONWARNING); }

}  // namespace restore
