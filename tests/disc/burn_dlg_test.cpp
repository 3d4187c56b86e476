// The disc job's options at opening -- the task's, replaced by the command
// line's -- and the checks of "作成" that keep a run from starting.

#include "disc/burn_dlg.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/disc/virtual_recorder.h"
#include "support/scratch_dir.h"
#include "support/scripted_job_window.h"

using namespace discjob;

namespace {

// Each test gets a virtual recorder folder with one writer whose queue holds a single DVD+R
// medium. The environment variable points the recorder at that folder, and TearDown removes it so
// later tests see no recorder.
class BurnDlgTest : public testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(scratch_ / "drives");
    orvtest::WriteAll(scratch_ / "drives/writer.queue", "DVD+R 2400\n");
    setenv(plat::disc::kVirtualRecorderVariable, (scratch_ / "drives").c_str(), 1);
  }
  void TearDown() override { unsetenv(plat::disc::kVirtualRecorderVariable); }

  orvtest::ScratchDir scratch_;
};

// Builds a task with only these fields set; everything else keeps its default.
tasks::BackupTask Task(std::int32_t type, std::int32_t encryption, std::int32_t reset_archive) {
  tasks::BackupTask task;
  task.Name = "Daily";
  task.Type = type;
  task.Encryption = encryption;
  task.ResetArchiveAttr = reset_archive;
  return task;
}

TEST_F(BurnDlgTest, OptionsComeFromTheTaskAndTheCommandLine) {
  tasks::CCommandLine full;
  // The drive is spelt in a case unlike the writer's name and is still found, as the recorder_id
  // check below shows.
  full.drive = "virtual WRITER";
  full.erase = 1;
  full.verify = 2;
  full.revision = 0x250;
  full.staging = 0;
  full.reset_archive = 0;
  full.image_dir = scratch_ / "images";
  // For "command line, defaults", the empty drive leaves options.drive at -1. Encryption 2 fixes
  // staging on, and the task's ResetArchiveAttr of 1 gives reset_archive true.
  tasks::CCommandLine defaults;  // as the parser leaves every option not given
  const struct {
    const char* name;
    tasks::BackupTask task;
    const tasks::CCommandLine* command_line;
    bool drive_found;
    bool full_erase;
    int verify;
    std::int32_t revision;
    bool staging;
    bool create_image;
    bool reset_archive;
  } cases[] = {
      {"window", Task(tasks::MediaWrite, 0, 1), nullptr, false, false, 1, 0, true, false, true},
      {"window, ISO task", Task(tasks::IsoImage, 0, 0), nullptr, false, false, 1, 0, true, true, false},
      {"command line", Task(tasks::MediaWrite, 0, 1), &full, true, true, 2, 0x250, false, true, false},
      // Encrypted and compressed files are always staged.
      {"command line, encrypted", Task(tasks::MediaWrite, 1, 0), &full, true, true, 2, 0x250, true, true,
       false},
      // Without reset_archive the task's ResetArchiveAttr holds.
      {"command line, defaults", Task(tasks::MediaWrite, 2, 1), &defaults, false, false, 1, 0, true, false,
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own copy, because the job is given the task itself.
    tasks::BackupTask task = c.task;
    CBurnDlg job(task, c.command_line);
    const CBurnDlg::Options& options = job.RunOptions();
    if (c.drive_found) {
      ASSERT_GE(options.drive, 0);
      EXPECT_EQ(job.Drives().entries[static_cast<std::size_t>(options.drive)].recorder_id,
                "virtual:" + (scratch_ / "drives/writer"));
    } else {
      EXPECT_EQ(options.drive, -1);
    }
    EXPECT_EQ(options.full_erase, c.full_erase);
    EXPECT_EQ(options.verification_level, c.verify);
    EXPECT_EQ(options.udf_revision, c.revision);
    EXPECT_EQ(options.staging, c.staging);
    // In these cases staging is fixed exactly when the task has a nonzero Encryption.
    EXPECT_EQ(job.StagingFixed(), c.task.Encryption != 0);
    EXPECT_EQ(options.create_image, c.create_image);
    EXPECT_EQ(options.reset_archive, c.reset_archive);
    // The same four UDF revisions are offered whatever the task or command line.
    EXPECT_EQ(job.UdfRevisions(), (std::vector<std::int32_t>{0x102, 0x150, 0x201, 0x250}));
  }
}

TEST_F(BurnDlgTest, CaptionNamesTheKindOfOutput) {
  tasks::BackupTask media = Task(tasks::MediaWrite, 0, 0);
  tasks::BackupTask iso = Task(tasks::IsoImage, 0, 0);
  EXPECT_EQ(CBurnDlg(media, nullptr).Caption(), "メディアへの書き込み - Daily");
  EXPECT_EQ(CBurnDlg(iso, nullptr).Caption(), "ISOディスクイメージの作成 - Daily");
}

// Without a drive, or with encryption but no password, "作成" only warns.
TEST_F(BurnDlgTest, RunWithoutDriveOrPasswordOnlyWarns) {
  tasks::CCommandLine with_drive;
  // The drive is found by name, so the second case gets past the drive check and stops at the
  // missing password.
  with_drive.drive = "Virtual writer";
  const struct {
    std::int32_t encryption;
    const tasks::CCommandLine* command_line;
    const char* warning;
  } cases[] = {
      {0, nullptr, "box warning/ok ドライブを選択してください。 -> ok"},
      {1, &with_drive, "box warning/ok 暗号化パスワードが設定されていません。 -> ok"},
  };
  for (const auto& c : cases) {
    tasks::BackupTask task = Task(tasks::MediaWrite, c.encryption, 0);
    CBurnDlg job(task, c.command_line);
    // A window with no answers; each case's only box is a warning answered "ok".
    orvtest::ScriptedJobWindow window;
    const CBurnDlg::RunSummary summary = job.Run(window);
    // A refused run ends as Failed after a single warning box and leaves LastBackup empty.
    EXPECT_EQ(summary.outcome, JobOutcome::Failed);
    EXPECT_EQ(window.Requests(), std::vector<std::string>{c.warning});
    EXPECT_TRUE(task.LastBackup.empty());
  }
}

}  // namespace
