#include "folder/generation_output.h"

#include "engine/job/delete_folder_tree.h"
#include "folder/folder_run.h"
#include "folder/folder_run_context.h"
#include "folder/fs_helpers.h"
#include "folder/mirror_paths.h"
#include "platform/base/atomic_file.h"
#include "platform/fs/file_operations.h"
#include "platform/text/path_text.h"

namespace folderjob {
namespace {

using plat::HRESULT;

// Removes what killed runs left below `folder`: the task folder (depth 0)
// or a level of the generation path "YYYY/MM/DD" below it.
void RemoveUnfinishedGenerations(const std::string& folder, int depth) {
  constexpr int kGenerationDepth = 3;
  for (const FolderEntryPath& entry : ListFolderEntries(folder)) {
    if (!entry.is_folder) continue;
    const std::string_view name = plat::LastComponent(entry.path);
    if (depth == kGenerationDepth) {
      if (IsUnfinishedGenerationName(name)) DeleteFolderTree(entry.path, true);
    } else if (IsGenerationLevelName(name)) {
      RemoveUnfinishedGenerations(entry.path, depth + 1);
    }
  }
}

// Removes the dated levels ("YYYY/MM/DD") above a generation that was taken
// back, the deepest first, as long as they are empty, so that a failed first
// run of a day leaves no empty folders behind. The task folder stays.
void RemoveEmptyDateLevels(const std::string& generation, const std::string& task_folder) {
  for (std::string level = plat::ParentFolder(generation);
       level.size() > task_folder.size() && level.starts_with(task_folder);
       level = plat::ParentFolder(level))
    if (!plat::fs::RemoveDirectory(level)) return;
}

}  // namespace

std::string GenerationOutput::RunOutputPath(const plat::LocalTime& start) const {
  return plat::JoinPath(run_.task.Destination, BaseFolder(run_.task.Name, true, start));
}

// A generation folder is only ever this run's own: one that exists already
// belongs to another run and is neither written nor removed.
HRESULT GenerationOutput::Begin() {
  FolderRunContext& context = run_.context;
  context.base_folder = BaseFolder(run_.task.Name, true, context.start_time);
  created_ = false;
  if (plat::FAILED(encoder_->Start())) return plat::E_FAIL;
  RemoveUnfinishedGenerations(plat::JoinPath(run_.task.Destination, run_.task.Name), 0);
  if (IsRunOutputTaken(*this, context.start_time))
    return run_.Fatal(plat::ERROR_ALREADY_EXISTS, kSiteGenerationExists,
                      RunOutputPath(context.start_time));
  context.base_folder = UnfinishedName(context.base_folder);
  if (plat::FAILED(run_.MakeBaseFolder())) return plat::E_FAIL;
  created_ = true;
  return plat::S_OK;
}

// Without hard links every file is written in full.
HRESULT GenerationOutput::AddFile(const WalkPlace& place) {
  const tasks::BackupTask& task = run_.task;
  if (run_.context.no_hard_links) return EncodeFile(place, {});
  return EncodeFile(place, PreviousPath(task.Destination, task.Name, task.LastGeneration,
                                        place.folder_name, place.path));
}

// A failed generation is removed anyway: what is under way is dropped.
HRESULT GenerationOutput::Finish(HRESULT result) {
  result = encoder_->End(result, plat::SUCCEEDED(result));
  return created_ ? Publish(result) : result;
}

// A complete generation takes its own name; a failed one is removed, and
// so is one whose run was cancelled before it could take its name.
HRESULT GenerationOutput::Publish(HRESULT result) {
  const std::string unfinished = plat::JoinPath(run_.task.Destination, run_.context.base_folder);
  if (plat::SUCCEEDED(result) && !run_.context.BeginPublishing()) result = plat::E_ABORT;
  if (plat::SUCCEEDED(result)) {
    const std::string generation = RunOutputPath(run_.context.start_time);
    if (plat::PublishDurably(unfinished, generation)) return result;
    result = run_.Fatal(plat::GetLastError(), kSiteGenerationFinish, generation);
  }
  DeleteFolderTree(unfinished, true);
  RemoveEmptyDateLevels(unfinished, plat::JoinPath(run_.task.Destination, run_.task.Name));
  return result;
}

}  // namespace folderjob
