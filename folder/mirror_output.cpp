#include "folder/mirror_output.h"

#include "folder/folder_run.h"
#include "folder/folder_run_context.h"
#include "folder/mirror_paths.h"
#include "platform/base/atomic_file.h"
#include "platform/fs/file_operations.h"
#include "platform/fs/folder_tree.h"
#include "platform/text/path_text.h"

namespace folderjob {

using plat::HRESULT;

// What a killed run left may lie in any of the mirror's folders, also in
// folders no longer in the source: its name says that it is unfinished.
HRESULT MirrorOutput::Begin() {
  run_.context.base_folder = BaseFolder(run_.task.Name, false, run_.context.start_time);
  rebuild_.reset();
  if (plat::FAILED(encoder_->Start())) return plat::E_FAIL;
  plat::fs::DeleteEntriesNamed(plat::JoinPath(run_.task.Destination, run_.task.Name),
                               IsUnfinishedMirrorEntryName);
  return run_.MakeBaseFolder();
}

HRESULT MirrorOutput::LeaveFolder(const WalkPlace& place) {
  const HRESULT result = TreeCopyOutput::LeaveFolder(place);
  if (plat::FAILED(result)) return result;
  return EndRebuild(place);
}

// A mirror replaces each file as its copy completes, so nothing it wrote
// can be taken back: once the walk has handed over every file, the copies
// still under way complete and the run reports success.
HRESULT MirrorOutput::Finish(HRESULT result) {
  if (plat::SUCCEEDED(result) && !run_.context.BeginPublishing()) result = plat::E_ABORT;
  return encoder_->End(result, true);
}

std::string MirrorOutput::WrittenAt(const std::string& path) const {
  if (!rebuild_) return path;
  const std::string& folder = rebuild_->folder;
  const bool below = path.starts_with(folder) &&
                     (path.size() == folder.size() || path[folder.size()] == '/');
  return below ? rebuild_->stand_in + path.substr(folder.size()) : path;
}

// The copy of what was a file in the source holds the folder's name: the
// folder is made beside it, and takes the name once it is complete
// (EndRebuild); until then the copy stays as it was.
HRESULT MirrorOutput::FolderNameHeldByFile(const std::string& folder) {
  std::string stand_in;
  if (!plat::CreateFolderBeside(folder, stand_in))
    return run_.Fatal(plat::GetLastError(), kSiteEnterDirectory, folder);
  rebuild_ = Rebuild{folder, std::move(stand_in)};
  return plat::S_OK;
}

// Leaving the folder being rebuilt, whose copies are all done: it takes its
// name, and the copy of the file that held it goes -- unless one of its
// copies failed the run.
HRESULT MirrorOutput::EndRebuild(const WalkPlace& place) {
  if (!rebuild_ || rebuild_->folder != OutputFolder(place)) return plat::S_OK;
  const Rebuild done = std::move(*rebuild_);
  rebuild_.reset();
  if (plat::FAILED(encoder_->TakeListedFailures())) return plat::E_FAIL;
  if (plat::fs::ReplaceEntry(done.stand_in, done.folder)) return plat::S_OK;
  return run_.Fatal(plat::GetLastError(), kSiteLeaveDirectory, done.folder);
}

}  // namespace folderjob
