// A cancel that comes at the end of a folder run, once every entry is
// written: before the run begins to put its archive or generation in place
// it takes back everything the run wrote and the run ends as cancelled;
// once the run is putting it in place the cancel is too late and the run
// completes and says so. How the run ends always tells what is on disk.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/job/backup_context.h"
#include "folder/folder_backup_job.h"
#include "support/scratch_dir.h"
#include "support/scripted_job_window.h"
#include "tasks/settings.h"

namespace {

namespace fs = std::filesystem;

enum class CancelAt { BeforeFinishing, AfterPublishing };

// The Cancel button pressed at a chosen moment of OnEndBackup, which the
// walk calls once it has handed every file over.
class LateCancelJob final : public folderjob::FolderBackupJob {
 public:
  LateCancelJob(tasks::BackupTask& task, CancelAt at) : folderjob::FolderBackupJob(task, nullptr), at_(at) {}

  plat::HRESULT OnEndBackup(BackupContext& context, plat::HRESULT result) override {
    if (at_ == CancelAt::BeforeFinishing) Cancel();
    result = folderjob::FolderBackupJob::OnEndBackup(context, result);
    if (at_ == CancelAt::AfterPublishing) Cancel();
    return result;
  }

 private:
  const CancelAt at_;
};

std::vector<std::string> FilesBelow(const fs::path& folder) {
  std::vector<std::string> files;
  if (!fs::is_directory(folder)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file()) files.push_back(entry.path().lexically_relative(folder).string());
  return files;
}

TEST(LateCancel, TakesEverythingBackBeforePublishingAndIsTooLateAfter) {
  const struct {
    const char* form;
    std::int32_t type;
  } forms[] = {{"ZIP", tasks::ZipArchive},
               {"QVA", tasks::QvaArchive},
               {"generations", tasks::MirrorGenerations}};
  for (const auto& form : forms) {
    for (const CancelAt at : {CancelAt::BeforeFinishing, CancelAt::AfterPublishing}) {
      const bool published = at == CancelAt::AfterPublishing;
      SCOPED_TRACE(std::string(form.form) +
                   (published ? ", after publishing" : ", before finishing"));
      orvtest::ScratchDir scratch;
      tasks::InitializeSettings(tasks::ResolveProgramFolders());
      orvtest::WriteAll(scratch / "src/a.txt", "alpha");
      orvtest::WriteAll(scratch / "src/sub/b.txt", std::string(300000, 'b'));
      tasks::BackupTask task;
      task.Name = "Daily";
      task.Type = form.type;
      task.Source = {scratch / "src"};
      task.Destination = scratch / "dst";
      task.IncludeAttributes = 0xFFFFFFFF;
      task.SaveGeneration = 3;
      fs::create_directories(task.Destination);

      LateCancelJob job(task, at);
      orvtest::ScriptedJobWindow window;
      const JobRunSummary summary = job.Run(window);

      EXPECT_EQ(summary.outcome, published ? JobOutcome::Completed : JobOutcome::Cancelled);
      const std::vector<std::string> written = FilesBelow(scratch / "dst/Daily");
      EXPECT_EQ(written.size(), published ? (form.type == tasks::MirrorGenerations ? 2u : 1u) : 0u)
          << ::testing::PrintToString(written);
      EXPECT_EQ(task.LastBackup.empty(), !published);
      if (form.type != tasks::MirrorGenerations) {
        EXPECT_EQ(task.Generations.size(), published ? 1u : 0u);
      }
    }
  }
}

}  // namespace
