#include "folder/tree_copy_output.h"

#include "folder/folder_run.h"
#include "folder/folder_run_context.h"
#include "folder/fs_helpers.h"
#include "folder/log_lines.h"
#include "folder/mirror_paths.h"
#include "platform/fs/file_operations.h"
#include "platform/text/path_text.h"

namespace folderjob {
namespace {

using plat::DWORD;
using plat::HRESULT;

bool IsRootFolder(const std::string& folder) { return folder == "/"; }

bool IsGoneSource(DWORD code) {
  return code == plat::ERROR_FILE_NOT_FOUND || code == plat::ERROR_PATH_NOT_FOUND;
}

}  // namespace

TreeCopyOutput::TreeCopyOutput(FolderRun& run, std::unique_ptr<FileEncoder> encoder)
    : run_(run), encoder_(std::move(encoder)) {}

std::string TreeCopyOutput::OutputPath(const WalkPlace& place) const {
  return folderjob::OutputPath(run_.task.Destination, run_.context.base_folder, place.folder_name,
                               place.path);
}

std::string TreeCopyOutput::OutputFolder(const WalkPlace& place) const {
  std::string folder = OutputPath(place);
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

HRESULT TreeCopyOutput::EnterFolder(const WalkPlace& place) {
  const std::string output = OutputFolder(place);
  std::string failing;
  if (!MakeOutputFolder(output, place, failing)) {
    const DWORD code = plat::GetLastError();
    if (code == plat::ERROR_ALREADY_EXISTS && failing == output) return FolderNameHeldByFile(output);
    if (!IsEntryError(code)) return run_.Fatal(code, kSiteEnterDirectory, failing);
    // Its files fail in turn (3) and are listed with it.
    run_.Skip(failing, code);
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

HRESULT TreeCopyOutput::FolderNameHeldByFile(const std::string& folder) {
  return run_.Fatal(plat::ERROR_ALREADY_EXISTS, kSiteEnterDirectory, folder);
}

// Below a folder written elsewhere only the folder's own level is missing:
// its parent is made already.
bool TreeCopyOutput::MakeOutputFolder(const std::string& output, const WalkPlace& place,
                                      std::string& failing) {
  const std::string written = WrittenAt(output);
  if (written == output)
    return CreateFolderChain(run_.task.Destination, run_.context.base_folder,
                             plat::JoinPath(place.folder_name, place.path), run_.context.security,
                             failing);
  return CreateFolderChain(std::string(plat::FolderPart(written)), {},
                           std::string(plat::LastComponent(written)), run_.context.security,
                           failing);
}

// Files still being written create and rename entries inside the folder,
// and so does settling a generation's ".gz" files: either would move its
// times again.
HRESULT TreeCopyOutput::LeaveFolder(const WalkPlace& place) {
  encoder_->WaitIdle();
  return CopyFolderAttributes(place);
}

HRESULT TreeCopyOutput::CopyFolderAttributes(const WalkPlace& place) {
  const std::string source = place.SourcePath();
  if (IsRootFolder(plat::WithTrailingSeparator(source))) return plat::S_OK;
  const std::string output = WrittenAt(OutputPath(place));
  const bool copied = run_.context.copy_acls ? CopyFileSecurity(source, output)
                                             : CopyFileTimes(source, output);
  if (copied) return plat::S_OK;
  const DWORD code = plat::GetLastError();
  // A source folder that is gone (an unmounted root, one removed during the
  // run) was listed by the walk already; it has no times left to copy.
  if (IsGoneSource(code)) return plat::S_OK;
  if (JudgeFileFailure(code, output) == FileFailureVerdict::kFailAtDestination)
    return run_.Fatal(code, kSiteLeaveDirectory, output);
  if (code != plat::ERROR_ACCESS_DENIED) return run_.Fatal(code, kSiteLeaveDirectory, source);
  run_.SkipWithLine(source, code, kFolderAttributesFailedLine, source);
  return plat::S_OK;
}

HRESULT TreeCopyOutput::EncodeFile(const WalkPlace& place, const std::string& previous) {
  return encoder_->Encode(place.SourcePath(), WrittenAt(OutputPath(place)), previous);
}

}  // namespace folderjob
