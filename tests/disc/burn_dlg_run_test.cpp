// The disc job's whole run as its window sees it, on a virtual recorder:
// the outcome after each answer to a failed disc, a write cancelled with
// the Cancel button and then retried or ignored, and a cancel while the
// drive answers busy or becoming ready.

#include "disc/burn_dlg.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <regex>
#include <thread>

#include "platform/disc/virtual_recorder.h"
#include "platform/fs/file_info.h"
#include "platform/support/udf_readback.h"
#include "support/scratch_dir.h"
#include "support/scripted_job_window.h"
#include "tasks/settings.h"

using namespace discjob;

namespace {

using orvtest::ReadAll;
using orvtest::WriteAll;

constexpr const char* kCancelledWrite = "処理はキャンセルされました。";
constexpr const char* kCompleted = "処理を完了しました。";
constexpr const char* kWriteInterrupted = "書き込みが中断されました。";
// A file of 300 blocks fills a CD-R of 1360 sectors: each goes on its own disc.
constexpr const char* kMedium = "CD-R 1360";
constexpr std::size_t kFileBytes = 300 * 2048;

class BurnRunTest : public testing::Test {
 protected:
  BurnRunTest() {
    tasks::InitializeSettings(tasks::ResolveProgramFolders());
    std::filesystem::create_directories(drives_);
    setenv(plat::disc::kVirtualRecorderVariable, drives_.c_str(), 1);
    // Two sources, walked in this order: "one" goes on the first disc.
    for (const char* name : {"one", "two"}) {
      WriteAll(Source(name), std::string(kFileBytes, name[1]));
      task_.Source.push_back(scratch_ / name);
    }
    task_.Name = "Daily";
    task_.Type = tasks::MediaWrite;
    task_.IncludeAttributes = 0xFFFFFFFF;
  }
  ~BurnRunTest() override { unsetenv(plat::disc::kVirtualRecorderVariable); }

  std::string Source(const std::string& name) const { return scratch_ / (name + "/data.bin"); }
  // A case of a table starts on fresh drives with `queue`, a task never
  // run and no message shown.
  void StartCase(const std::string& queue) {
    std::filesystem::remove_all(drives_);
    std::filesystem::create_directories(drives_);
    WriteAll(drives_ + "/writer.queue", queue);
    task_.LastBackup.clear();
    boxes_.clear();
  }

  // Runs the task as the window's "作成" does, the questions answered by
  // `answers` (Cancel once they run out), with the archive marks cleared
  // after the backup. `beside` runs on a thread of its own during the run
  // and is told when the run has ended.
  JobRunSummary Run(std::vector<Answer> answers,
                    const std::function<void(CBurnDlg&, const std::atomic<bool>&)>& beside = {}) {
    CBurnDlg job(task_, nullptr);
    const std::vector<DriveEntry>& entries = job.Drives().entries;
    for (std::size_t i = 0; i < entries.size(); ++i)
      if (entries[i].text == drives_ + "/writer Virtual writer") job.RunOptions().drive = static_cast<int>(i);
    job.RunOptions().reset_archive = true;
    orvtest::ScriptedJobWindow window(std::move(answers));
    std::atomic<bool> ended{false};
    std::thread side;
    if (beside) side = std::thread([&] { beside(job, ended); });
    const JobRunSummary summary = job.Run(window);
    ended = true;
    if (side.joinable()) side.join();
    for (const std::string& request : window.Requests())
      if (request.starts_with("box ")) boxes_.push_back(request);
    return summary;
  }

  // How many of the boxes shown held `text`.
  int Shown(const std::string& text) const {
    int count = 0;
    for (const std::string& box : boxes_) count += box.find(text) != std::string::npos;
    return count;
  }

  // What each ejected medium holds: "one" or "two" for a whole disc of that
  // file as libudfread reads it, "-" for anything else.
  std::vector<std::string> EjectedDiscs() const {
    std::vector<std::string> discs;
    for (int n = 1;; ++n) {
      const std::string medium = drives_ + "/writer.ejected." + std::to_string(n);
      if (!std::filesystem::exists(medium)) return discs;
      const std::string image = scratch_ / "readback.iso";
      WriteAll(image, ReadAll(medium).substr(plat::disc::kVirtualMediumHeaderBytes));
      std::map<std::string, std::string> files;
      for (const auto& [path, entry] : orvtest::udf::ReadWithUdfread(image, true))
        if (!entry.directory) files[path] = entry.content;
      std::string disc = "-";
      for (const char* name : {"one", "two"})
        if (files == std::map<std::string, std::string>{{std::string("/Daily/") + name + "/data.bin",
                                                           std::string(kFileBytes, name[1])}})
          disc = name;
      discs.push_back(disc);
    }
  }

  bool ArchiveMarkKept(const std::string& name) const {
    return (plat::fs::GetFileAttributes(Source(name)) & plat::fs::FILE_ATTRIBUTE_ARCHIVE) != 0;
  }

  // The looks at its medium the drive still answers with `fault` ("busy"
  // or "ready") before it is ready.
  int LooksLeft(const std::string& fault) const {
    std::smatch left;
    const std::string header = ReadAll(drives_ + "/writer.medium");
    if (!std::regex_search(header, left, std::regex("\n" + fault + "=(\\d+)\n"))) return -1;
    return std::stoi(left[1]);
  }

  orvtest::ScratchDir scratch_;
  const std::string drives_ = scratch_ / "drives";
  tasks::BackupTask task_;
  std::vector<std::string> boxes_;  // "box <icon/buttons> <text> -> <answer>"
};

// Presses Cancel once, as soon as the job's disc status is `text`.
std::function<void(CBurnDlg&, const std::atomic<bool>&)> CancelAt(std::string text) {
  return [text](CBurnDlg& job, const std::atomic<bool>& ended) {
    while (!ended && job.CurrentStatus().disc_status_text != text)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!ended) job.Cancel();
  };
}

// The disc of "two" fails; what the answer to the abort / retry / ignore
// question makes of the run. Whatever failure was shown on the way, the
// outcome follows the discs: a disc written after Retry completes the run;
// one left out keeps its files' marks, lists them as skipped and records no
// run time, so that a "modified only" run takes them up again.
TEST_F(BurnRunTest, TheOutcomeFollowsWhatBecameOfEachDisc) {
  const std::string failing = std::string(kMedium) + " write-error=100\n";
  const struct {
    const char* name;
    std::string queue;
    std::vector<Answer> answers;
    JobOutcome outcome;
    std::vector<std::string> discs;  // what each ejected medium holds
  } cases[] = {
      {"retry", std::string(kMedium) + "\n" + failing + kMedium + "\n", {Answer::Retry}, JobOutcome::Completed,
       {"one", "-", "two"}},
      {"ignore", std::string(kMedium) + "\n" + failing, {Answer::Ignore}, JobOutcome::OutputLeftOut, {"one", "-"}},
      {"abort", std::string(kMedium) + "\n" + failing, {Answer::Abort}, JobOutcome::Failed, {"one", "-"}},
      // No medium for "two": the insert question given up, then Ignore.
      {"empty drive", std::string(kMedium) + "\nempty\n", {Answer::Cancel, Answer::Ignore}, JobOutcome::OutputLeftOut,
       {"one"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StartCase(c.queue);
    for (const char* name : {"one", "two"})
      plat::fs::SetFileAttributes(Source(name), plat::fs::GetFileAttributes(Source(name)) |
                                                    plat::fs::FILE_ATTRIBUTE_ARCHIVE);

    const JobRunSummary summary = Run(c.answers);
    EXPECT_EQ(summary.outcome, c.outcome);
    EXPECT_EQ(EjectedDiscs(), c.discs);
    EXPECT_EQ(Shown(kWriteInterrupted), 1);
    const bool completed = c.outcome == JobOutcome::Completed;
    EXPECT_EQ(Shown(kCompleted), completed ? 1 : 0);
    EXPECT_EQ(task_.LastBackup.empty(), !completed);
    EXPECT_FALSE(ArchiveMarkKept("one"));
    EXPECT_EQ(ArchiveMarkKept("two"), !completed);
    const SkippedList left_out{{Source("two"), 29}};
    EXPECT_EQ(summary.skipped, c.outcome == JobOutcome::OutputLeftOut ? left_out : SkippedList{});
  }
}

// Cancel while the disc of "one" is written stops that write alone: the
// question follows, Retry writes the disc again on a fresh medium, Ignore
// goes on and writes the next disc; neither is cancelled at once. Abort
// after it ends the run as cancelled.
TEST_F(BurnRunTest, CancelDuringAWriteStopsThatWriteAndTheAnswerDecides) {
  const struct {
    const char* name;
    Answer answer;
    JobOutcome outcome;
    std::vector<std::string> discs;
  } cases[] = {
      {"retry", Answer::Retry, JobOutcome::Completed, {"-", "one", "two"}},
      {"ignore", Answer::Ignore, JobOutcome::OutputLeftOut, {"-", "two"}},
      {"abort", Answer::Abort, JobOutcome::Cancelled, {"-"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The first medium is written slowly enough to be caught at it.
    StartCase(std::string(kMedium) + " slow=100\n" + kMedium + "\n" + kMedium + "\n");

    const JobRunSummary summary = Run({c.answer}, CancelAt("書き込み中"));
    EXPECT_EQ(summary.outcome, c.outcome);
    EXPECT_EQ(EjectedDiscs(), c.discs);
    EXPECT_EQ(Shown(kCancelledWrite), 1);
    EXPECT_EQ(Shown(kWriteInterrupted), 1);
    EXPECT_EQ(task_.LastBackup.empty(), c.outcome != JobOutcome::Completed);
  }
}

// A cancel while the drive answers busy, or says its medium is becoming
// ready, ends the run at once: the drive is asked no more than once after
// it, nothing more is asked or written, and no run time is recorded.
TEST_F(BurnRunTest, CancelWhileTheDriveIsNotReadyEndsTheRun) {
  constexpr int kLooks = 100000;  // the drive is never ready within the test
  const struct {
    const char* name;
    std::string queue;
    const char* fault;
    const char* status;
    std::vector<std::string> discs;
  } cases[] = {
      {"busy, first disc", std::string(kMedium) + " busy=100000\n", "busy", "ビジー", {}},
      {"becoming ready, first disc", std::string(kMedium) + " ready=100000\n", "ready", "メディアの準備中", {}},
      {"busy, second disc", std::string(kMedium) + "\n" + kMedium + " busy=100000\n", "busy", "ビジー", {"one"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StartCase(c.queue);

    const JobRunSummary summary = Run({}, CancelAt(c.status));
    EXPECT_EQ(summary.outcome, JobOutcome::Cancelled);
    EXPECT_GE(LooksLeft(c.fault), kLooks - 2) << "looks at the medium after the cancel";
    EXPECT_EQ(EjectedDiscs(), c.discs);
    EXPECT_TRUE(boxes_.empty()) << boxes_[0];
    EXPECT_TRUE(task_.LastBackup.empty());
  }
}

}  // namespace
