/*
 * Maps a task's Type to what a folder run writes: the window's caption prefix and option flags,
 * the output object made once per run, and whether a run's dated output already exists.
 */
#include "folder/folder_output.h"

#include "folder/file_encoder.h"
#include "folder/folder_run.h"
#include "folder/generation_output.h"
#include "folder/mirror_output.h"
#include "folder/mirror_paths.h"
#include "folder/qva_output.h"
#include "folder/test_read_output.h"
#include "folder/zip_output.h"
#include "platform/fs/file_operations.h"
#include "tasks/password.h"

namespace folderjob {

bool IsRunOutputTaken(const FolderOutput& output, const plat::LocalTime& start) {
  const std::string path = output.RunOutputPath(start);
  // An empty path (a mirror or a test run) is never taken; otherwise either the finished path or
  // its unfinished form counts, so a run starting at the same time does not reuse a folder or
  // archive another run left.
  return !path.empty() &&
         (plat::fs::PathFileExists(path) || plat::fs::PathFileExists(UnfinishedName(path)));
}

FolderTaskForm FolderTaskFormOf(std::int32_t type) {
  switch (type) {
    case tasks::Mirror:
      return {"ミラーリング - ", true, true, false};
    case tasks::MirrorGenerations:
      return {"ミラーリング＋世代管理 - ", true, true, true};
    case tasks::ZipArchive:
      return {"ZIPファイルの作成 - ", false, false, false};
    // Any Type other than 1, 2 or 4 is treated as a QVA archive, which takes named streams but not
    // rights; a ZIP takes neither.
    default:
      return {"QVAファイルの作成 - ", false, true, false};
  }
}

std::unique_ptr<FolderOutput> MakeFolderOutput(FolderRun& run, bool test_mode) {
  // Test mode wins over the Type, so a test run reads and writes nothing, whatever the task is.
  if (test_mode) return std::make_unique<TestReadOutput>(run);
  switch (run.task.Type) {
    case tasks::Mirror:
      return std::make_unique<MirrorOutput>(
          run, MakeFileEncoder(run, WriteMode::kReplaceEarlierCopy));
    case tasks::MirrorGenerations:
      return std::make_unique<GenerationOutput>(
          run, MakeFileEncoder(run, WriteMode::kIntoNewGeneration));
    case tasks::ZipArchive:
      return std::make_unique<ZipOutput>(run);
    default:
      // The stored password is unscrambled only for QveEncrypted tasks; other encryption settings
      // pass an empty string.
      return std::make_unique<QvaOutput>(
          run, run.task.Encryption == tasks::QveEncrypted
                   ? tasks::UnscramblePassword(run.task.Password)
                   : std::string());
  }
}

}  // namespace folderjob
