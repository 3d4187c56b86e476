// The folder job's work for mirror (type 1) and generation (type 2) tasks:
// output folders, their times and rights, copies through the file copy
// pipeline and hard links to the previous generation.

#include "engine/job/backup_context.h"
#include "engine/log/backup_log.h"
#include "folder/fs_helpers.h"
#include "folder/log_lines.h"
#include "folder/mirror_dlg.h"
#include "folder/mirror_paths.h"
#include "platform/base/atomic_file.h"
#include "platform/fs/file.h"
#include "platform/fs/file_info.h"
#include "platform/fs/file_operations.h"
#include "platform/fs/folder_tree.h"
#include "platform/text/path_text.h"

namespace {

using plat::DWORD;
using plat::HRESULT;

bool IsRootFolder(const std::string& folder) { return folder == "/"; }

bool IsGoneSource(DWORD code) {
  return code == plat::ERROR_FILE_NOT_FOUND || code == plat::ERROR_PATH_NOT_FOUND;
}


}  // namespace

bool CMirrorDlg::IsSkippableSource(DWORD code) {
  return code == plat::ERROR_FILE_NOT_FOUND || code == plat::ERROR_ACCESS_DENIED ||
         code == plat::ERROR_SHARING_VIOLATION || code == plat::ERROR_LOCK_VIOLATION ||
         code == plat::ERROR_FILE_INVALID ||      // the file changed while it was read
         code == plat::ERROR_CANT_ACCESS_FILE ||  // a socket, FIFO or device swapped in
         IsEntryError(code);
}

// A file denied (5) where its folder in the destination takes no new
// entries -- a destination the user may no longer write to, one mounted
// read-only -- failed for the destination's sake, not its source's.
bool CMirrorDlg::IsDestinationFailure(DWORD code, const std::string& output_path) {
  if (code != plat::ERROR_ACCESS_DENIED || output_path.empty()) return false;
  const plat::LastErrorKeeper keep;
  return !plat::fs::FolderTakesNewEntries(std::string(plat::FolderPart(output_path)));
}

// Errors of one entry, not of the destination as a whole: a name too long
// for its output (with ".gz" or ".qve" added) or for the system, a link
// loop, a file that became a folder or a folder that went away meanwhile.
bool CMirrorDlg::IsEntryError(DWORD code) {
  return code == plat::ERROR_FILENAME_EXCED_RANGE || code == plat::ERROR_CANT_RESOLVE_FILENAME ||
         code == plat::ERROR_DIRECTORY || code == plat::ERROR_PATH_NOT_FOUND;
}

std::string CMirrorDlg::OutputFolder(const std::string& folder_name,
                                     const std::string& path) const {
  std::string folder =
      folderjob::OutputPath(task_.Destination, context_.base_folder, folder_name, path);
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

std::string CMirrorDlg::WrittenAt(const std::string& path) const {
  if (!rebuild_) return path;
  const std::string& folder = rebuild_->folder;
  const bool below = path.starts_with(folder) &&
                     (path.size() == folder.size() || path[folder.size()] == '/');
  return below ? rebuild_->stand_in + path.substr(folder.size()) : path;
}

HRESULT CMirrorDlg::CreateOutputFolder(const std::string& folder_name, const std::string& path) {
  const std::string output = OutputFolder(folder_name, path);
  std::string failing;
  if (!MakeOutputFolder(output, folder_name, path, failing)) {
    const DWORD code = plat::GetLastError();
    // The copy of what was a file in the source holds the folder's name.
    if (code == plat::ERROR_ALREADY_EXISTS && failing == output && task_.Type == tasks::Mirror)
      return BeginRebuild(output);
    if (!IsEntryError(code)) return Fatal(code, kSiteEnterDirectory, failing);
    // Its files fail in turn (3) and are listed with it.
    Skip(failing, code);
    return plat::S_OK;
  }
  // A mirror's folder took the rights of its source when the last run left
  // it, and they may forbid writing in it: the run opens it to itself
  // while it works in it, and the rights go on again when it leaves. A
  // folder that stays closed makes its files fail as failures of the
  // destination.
  plat::fs::OpenFolderToOwner(WrittenAt(output));
  return plat::S_OK;
}

// Below a folder being rebuilt only the folder's own level is missing: its
// parent is the stand-in or a folder made below it.
bool CMirrorDlg::MakeOutputFolder(const std::string& output, const std::string& folder_name,
                                  const std::string& path, std::string& failing) {
  const std::string written = WrittenAt(output);
  if (written == output)
    return folderjob::CreateFolderChain(task_.Destination, context_.base_folder,
                                        plat::JoinPath(folder_name, path), context_.security,
                                        failing);
  return folderjob::CreateFolderChain(std::string(plat::FolderPart(written)), {},
                                      std::string(plat::LastComponent(written)), context_.security,
                                      failing);
}

// The folder is made beside its name, and takes it once it is complete
// (EndRebuild): until then the copy that holds the name stays as it was.
HRESULT CMirrorDlg::BeginRebuild(const std::string& folder) {
  std::string stand_in;
  if (!plat::CreateFolderBeside(folder, stand_in))
    return Fatal(plat::GetLastError(), kSiteEnterDirectory, folder);
  rebuild_ = Rebuild{folder, std::move(stand_in)};
  return plat::S_OK;
}

// Leaving the folder being rebuilt, whose copies are all done: it takes its
// name, and the copy of the file that held it goes -- unless one of its
// copies failed the run.
HRESULT CMirrorDlg::EndRebuild(const std::string& folder_name, const std::string& path) {
  if (!rebuild_ || rebuild_->folder != OutputFolder(folder_name, path)) return plat::S_OK;
  const Rebuild done = std::move(*rebuild_);
  rebuild_.reset();
  if (plat::FAILED(TakeListedFailures())) return plat::E_FAIL;
  if (plat::fs::ReplaceEntry(done.stand_in, done.folder)) return plat::S_OK;
  return Fatal(plat::GetLastError(), kSiteLeaveDirectory, done.folder);
}

HRESULT CMirrorDlg::CopyFolderAttributes(const std::string& source_root,
                                         const std::string& folder_name,
                                         const std::string& path) {
  const std::string source = plat::JoinPath(source_root, path);
  if (IsRootFolder(plat::WithTrailingSeparator(source))) return plat::S_OK;
  const std::string output = WrittenAt(
      folderjob::OutputPath(task_.Destination, context_.base_folder, folder_name, path));
  const bool copied = context_.copy_acls ? folderjob::CopyFileSecurity(source, output)
                                         : folderjob::CopyFileTimes(source, output);
  if (copied) return plat::S_OK;
  const DWORD code = plat::GetLastError();
  // A source folder that is gone (an unmounted root, one removed during the
  // run) was listed by the walk already; it has no times left to copy.
  if (IsGoneSource(code)) return plat::S_OK;
  if (IsDestinationFailure(code, output)) return Fatal(code, kSiteLeaveDirectory, output);
  if (code != plat::ERROR_ACCESS_DENIED) return Fatal(code, kSiteLeaveDirectory, source);
  SkipWithLine(source, code, folderjob::kFolderAttributesFailedLine, source);
  return plat::S_OK;
}

HRESULT CMirrorDlg::TestRead(const std::string& source) {
  ShowStatus(source);
  plat::fs::ScopedHandle file(plat::fs::CreateFile(source, plat::fs::Access::Read,
                                                   plat::fs::Share::ReadWrite, nullptr,
                                                   plat::fs::Disposition::OpenExisting,
                                                   plat::fs::FILE_FLAG_BACKUP_SEMANTICS));
  if (file.Valid()) return plat::S_OK;
  const DWORD code = plat::GetLastError();
  if (!IsSkippableSource(code) || code == plat::ERROR_LOCK_VIOLATION)
    return Fatal(code, kSiteTestOpen, source);
  Skip(source, code);
  return plat::S_OK;
}

HRESULT CMirrorDlg::MirrorCopy(const std::string& source, const std::string& output) {
  context_.copy_pipeline.Copy({
      .sequence = file_sequence_,
      .source_path = source,
      .destination_path = output,
      .replace_when_complete = task_.Type == tasks::Mirror,
      .replace_folder = task_.Type == tasks::Mirror,
      .copy_streams = context_.copy_streams && context_.volume_features.KeepStreams(source, output),
      .copy_acl = context_.copy_acls && context_.volume_features.KeepAcls(source, output),
      .security = context_.security,
  });
  return TakeFailures(context_.copy_pipeline.TakeFailures(), kSiteCopy);
}

// A write failure of an earlier file may show up here too: the failure
// names its own source.
HRESULT CMirrorDlg::TakeFailures(const std::vector<folderjob::FileFailure>& failures, int site) {
  for (const folderjob::FileFailure& failure : failures) {
    if (IsDestinationFailure(failure.code, failure.output_path))
      return Fatal(failure.code, site, failure.output_path);
    if (!IsSkippableSource(failure.code)) return Fatal(failure.code, site, failure.source_path);
    Skip(failure.source_path, failure.code);
  }
  return plat::S_OK;
}

HRESULT CMirrorDlg::TakeListedFailures() {
  if (context_.copy_pipeline.IsRunning() &&
      plat::FAILED(TakeFailures(context_.copy_pipeline.TakeFailures(), kSiteCopy)))
    return plat::E_FAIL;
  if (context_.gzip_pipeline.IsRunning() &&
      plat::FAILED(TakeFailures(context_.gzip_pipeline.TakeFailures(), kSiteGzip)))
    return plat::E_FAIL;
  return plat::S_OK;
}

HRESULT CMirrorDlg::EndPipelines(HRESULT result) {
  // A mirror keeps what it copied, so its last files are completed; a
  // failed generation is removed anyway.
  const bool complete = plat::SUCCEEDED(result) || task_.Type == tasks::Mirror;
  if (context_.copy_pipeline.IsRunning()) {
    context_.copy_pipeline.End(complete);
    if (plat::FAILED(TakeFailures(context_.copy_pipeline.TakeFailures(), kSiteCopy)))
      result = plat::E_FAIL;
  }
  if (context_.gzip_pipeline.IsRunning()) {
    context_.gzip_pipeline.End(complete);
    if (plat::FAILED(TakeFailures(context_.gzip_pipeline.TakeFailures(), kSiteGzip)))
      result = plat::E_FAIL;
  }
  return result;
}

// The file in the mirror or the new generation, in the task's encoding.
HRESULT CMirrorDlg::BackUpFile(const std::string& source, const std::string& output,
                               const std::string& previous) {
  switch (task_.Encryption) {
    case tasks::QveEncrypted: return EncryptFile(source, output, previous);
    case tasks::GzipCompressed: return CompressFile(source, output, previous);
    default:
      return task_.Type == tasks::Mirror ? MirrorCopy(source, output)
                                         : GenerationStep(source, output, previous);
  }
}

HRESULT CMirrorDlg::GenerationStep(const std::string& source, const std::string& output,
                                   const std::string& previous) {
  const bool may_link = !previous.empty() && !context_.no_hard_links;
  if (may_link && SameAsPrevious(source, output, previous) && LinkToPrevious(output, previous))
    return plat::S_OK;
  return MirrorCopy(source, output);
}

// The source and the previous generation's file are opened by name in
// their held folders.
bool CMirrorDlg::SameAsPrevious(const std::string& source, const std::string& output,
                                const std::string& previous) {
  folderjob::FileAt source_at{source}, previous_at{previous};
  source_at.folder = source_folder_.FolderOf(source, source_at.name);
  previous_at.folder = previous_folder_.FolderOf(previous, previous_at.name);
  return folderjob::FilesIdentical(source_at, previous_at, context_.copy_streams,
                                   LinkNeedsEqualRights(source, output));
}

void CMirrorDlg::ReleaseHeldFolders() {
  source_folder_.Release();
  previous_folder_.Release();
  output_folder_.Release();
}

// With rights copied, a file whose rights changed is not linked: giving
// the shared file the new rights would change the older generation too.
bool CMirrorDlg::LinkNeedsEqualRights(const std::string& source, const std::string& output) {
  return context_.copy_acls && context_.volume_features.KeepAcls(source, output);
}

// The link shares the previous generation's inode, whose rights and times
// were found equal before: nothing is written onto it, since that would
// change the older generation too.
bool CMirrorDlg::LinkToPrevious(const std::string& output, const std::string& previous) {
  std::string_view output_name, previous_name;
  const plat::fs::FileHandle output_folder = output_folder_.FolderOf(output, output_name);
  const plat::fs::FileHandle previous_folder = previous_folder_.FolderOf(previous, previous_name);
  const bool linked =
      output_folder == plat::fs::INVALID_HANDLE_VALUE ||
              previous_folder == plat::fs::INVALID_HANDLE_VALUE
          ? plat::fs::CreateHardLink(output, previous)
          : plat::fs::CreateHardLinkAt(output_folder, std::string(output_name), previous_folder,
                                       std::string(previous_name));
  if (linked) return true;
  // Another file system, or the link limit reached: the caller makes the
  // file another way, so every generation stays complete.
  LogLine(context_.log, folderjob::kLinkFailedCopiedLine, plat::GetLastError(), output.c_str());
  return false;
}

