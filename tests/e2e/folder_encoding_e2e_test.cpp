// Mirror (type 1) and generation (type 2) tasks that write every file as
// its own QVE (Encryption 1) or GZIP (Encryption 2) file, run by the real
// program.

#include <sys/xattr.h>

#include <chrono>

#include <gtest/gtest.h>

#include "folder_task.h"
#include "kiln/qve/qve_codec.h"
#include "support/shell.h"
#include "tasks/password.h"

namespace {

using namespace orvtest;

constexpr char kPassword[] = "secret";

class FolderEncoding : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteAll(dir_ / "src/a.txt", "alpha");
    WriteAll(dir_ / "src/sub/b.bin", std::string(300000, 'b'));
    WriteAll(dir_ / "src/sub/deeper/c.txt", "gamma");
    task_.source = dir_ / "src";
    task_.destination = dir_ / "dst";
    task_.extra_task["Password"] = tasks::ScramblePassword(kPassword);
    fs::create_directories(task_.destination);
  }
  fs::path TaskFolder() const { return dir_ / "dst/T"; }
  // Runs the task; the task file is written before the first run only.
  ProgramResult Run(std::vector<std::string> options = {}) {
    if (!fs::exists(dir_ / "home/Task/T.task")) WriteFolderTask(dir_, task_);
    ProgramResult result = RunTask(std::move(options));
    EXPECT_EQ(result.exit_status, 0) << result.out << result.err;
    return result;
  }
  std::string Decrypted(const fs::path& qve) {
    const fs::path out = dir_ / "decoded";
    kiln::QveCodec codec;
    const int result = codec.DecodeFile(qve, out, reinterpret_cast<const std::uint8_t*>(kPassword),
                                        sizeof kPassword - 1);
    EXPECT_EQ(result, 0) << qve;
    return ReadAll(out);
  }
  static std::string Gunzipped(const fs::path& gz) {
    return Shell("gzip -dc '" + gz.string() + "'");
  }
  // The mark a cleared archive attribute leaves on a file.
  static bool ArchiveCleared(const fs::path& file) {
    return ::getxattr(file.c_str(), "user.orvandel.archive", nullptr, 0) >= 0;
  }

  ScratchDir dir_;
  FolderTask task_;
};

TEST_F(FolderEncoding, MirrorWritesOneEncodedFilePerSourceAndRewritesChangedOnes) {
  task_.type = 1;
  for (const int encryption : {1, 2}) {
    SCOPED_TRACE(encryption);
    task_.encryption = encryption;
    WriteFolderTask(dir_, task_);
    const std::string extension = encryption == 1 ? ".qve" : ".gz";
    const auto decoded = [&](const std::string& file) {
      const fs::path output = TaskFolder() / "src" / (file + extension);
      return encryption == 1 ? Decrypted(output) : Gunzipped(output);
    };
    // Without the source's rights a new file is its owner's only.
    Run({"include_acl=off"});
    EXPECT_EQ(FilesBelow(TaskFolder() / "src"),
              (std::vector<std::string>{"a.txt" + extension, "sub/b.bin" + extension,
                                        "sub/deeper/c.txt" + extension}));
    EXPECT_EQ(decoded("sub/b.bin"), std::string(300000, 'b'));
    EXPECT_EQ(Mode(TaskFolder() / ("src/a.txt" + extension)), 0600u);

    WriteAll(dir_ / "src/a.txt", "changed");
    Run();
    EXPECT_EQ(decoded("a.txt"), "changed");
    WriteAll(dir_ / "src/a.txt", "alpha");
    fs::remove_all(TaskFolder());
  }
}

TEST_F(FolderEncoding, GzipGenerationsLinkUnchangedFilesAndLeaveNoTemporaryFiles) {
  task_.encryption = 2;
  Run();
  WriteAll(dir_ / "src/sub/deeper/c.txt", "GAMMA!");
  Run();
  const std::vector<fs::path> generations = Generations(TaskFolder());
  ASSERT_EQ(generations.size(), 2u);
  for (const fs::path& generation : generations)
    EXPECT_EQ(FilesBelow(generation / "src"),
              (std::vector<std::string>{"a.txt.gz", "sub/b.bin.gz", "sub/deeper/c.txt.gz"}));
  EXPECT_EQ(LinkCount(generations[1] / "src/a.txt.gz"), 2u);
  EXPECT_EQ(LinkCount(generations[1] / "src/sub/b.bin.gz"), 2u);
  EXPECT_EQ(LinkCount(generations[1] / "src/sub/deeper/c.txt.gz"), 1u);
  EXPECT_EQ(Gunzipped(generations[1] / "src/sub/deeper/c.txt.gz"), "GAMMA!");
  EXPECT_EQ(Gunzipped(generations[0] / "src/sub/deeper/c.txt.gz"), "gamma");
  // Settling the files did not move the folders' times away from the
  // source's (kept to the 100 ns the times are carried in).
  EXPECT_LT(std::chrono::abs(fs::last_write_time(generations[1] / "src/sub") -
                             fs::last_write_time(dir_ / "src/sub")),
            std::chrono::microseconds(1));
}

// An encrypted file gets the time of its writing unless the source's rights
// and times are copied onto it; only then do two generations of an
// unchanged file compare equal.
TEST_F(FolderEncoding, QveGenerationsLinkUnchangedFilesWhenTimesAreCopied) {
  task_.encryption = 1;
  Run({"include_acl=off"});
  Run({"include_acl=off"});
  std::vector<fs::path> generations = Generations(TaskFolder());
  ASSERT_EQ(generations.size(), 2u);
  EXPECT_EQ(LinkCount(generations[1] / "src/a.txt.qve"), 1u);
  EXPECT_EQ(Decrypted(generations[1] / "src/a.txt.qve"), "alpha");

  Run({"include_acl=on"});
  Run({"include_acl=on"});
  generations = Generations(TaskFolder());
  ASSERT_EQ(generations.size(), 4u);
  EXPECT_EQ(LinkCount(generations[3] / "src/sub/b.bin.qve"), 2u);
  EXPECT_TRUE(fs::equivalent(generations[2] / "src/sub/b.bin.qve",
                             generations[3] / "src/sub/b.bin.qve"));
}

// A locked source is listed as skipped in every encoding; only encrypted
// generations keep the file, through a link to the previous generation's
// encrypted copy.
TEST_F(FolderEncoding, ALockedSourceIsSkippedAndOnlyQveGenerationsKeepItsLastCopy) {
  const struct {
    int encryption;
    const char* output;
    bool kept;
  } cases[] = {{0, "a.txt", false}, {1, "a.txt.qve", true}, {2, "a.txt.gz", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.encryption);
    task_.encryption = c.encryption;
    WriteFolderTask(dir_, task_);
    Run();
    ProgramResult result;
    {
      LockedFile lock(dir_ / "src/a.txt");
      ASSERT_TRUE(lock.Valid());
      result = Run({"reset_archive=on"});
    }
    EXPECT_NE(result.out.find("skipped 0x00000020 " + dir_ / "src/a.txt"), std::string::npos)
        << result.out;
    const std::vector<fs::path> generations = Generations(TaskFolder());
    ASSERT_EQ(generations.size(), 2u);
    EXPECT_EQ(fs::exists(generations[1] / "src" / c.output), c.kept);
    if (c.kept) {
      EXPECT_TRUE(fs::equivalent(generations[0] / "src" / c.output,
                                 generations[1] / "src" / c.output));
    }
    // A skipped file keeps its archive attribute, so that the next
    // archive-only run takes it up; a backed-up one has it cleared.
    EXPECT_FALSE(ArchiveCleared(dir_ / "src/a.txt"));
    EXPECT_TRUE(ArchiveCleared(dir_ / "src/sub/b.bin"));
    fs::remove_all(TaskFolder());
  }
}

}  // namespace
