#include <cstdlib>
#include <filesystem>
#include <functional>

#include <sys/inotify.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/base/error.h"
#include "platform/base/filetime.h"
#include "restore/restore_messages.h"
#include "support/restore_fixtures.h"
#include "support/run_program.h"
#include "support/scratch_dir.h"

namespace {

using orvtest::EncodeQve;
using orvtest::ExpectSameFile;
using orvtest::MakeFile;
using orvtest::ProgramResult;
using orvtest::ReadAll;
using orvtest::ScratchDir;
using orvtest::WriteAll;

ProgramResult Cli(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), ORVANDEL_CLI_BINARY);
  return orvtest::RunProgram(arguments);
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

class CliRestore : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("ORVANDEL_PASSWORD");
    MakeFile(dir / "src/a.txt", "alpha\n", ":note:$DATA", "stream value");
    MakeFile(dir / "src/空.bin", "");
    MakeFile(dir / "src/日本語/名前.txt", std::string(200000, 'n'));
    WriteAll(dir / "pw", "  秘密のパスワード  \n");
  }
  void ExpectSources(const std::string& restored) {
    for (const char* file : {"a.txt", "空.bin", "日本語/名前.txt"})
      ExpectSameFile(dir / ("src/" + std::string(file)), restored + "/" + file);
  }
  ScratchDir dir;
};

TEST_F(CliRestore, RestoresQvaArchivesAndQveFoldersLikeADrop) {
  orvtest::PackQva(dir / "backup.qva", "秘密のパスワード",
                   {{dir / "src/a.txt", "a.txt"}, {dir / "src/空.bin", "空.bin"}, {dir / "src/日本語", "日本語"},
                    {dir / "src/日本語/名前.txt", "日本語/名前.txt"}});
  for (const char* file : {"a.txt", "空.bin", "日本語/名前.txt"})
    EncodeQve(dir / ("src/" + std::string(file)), dir / ("Daily/" + std::string(file) + ".qve"), "秘密のパスワード");

  const ProgramResult archive = Cli({"restore", "--to", dir / "out1", "--password-file", dir / "pw", dir / "backup.qva"});
  EXPECT_EQ(archive.exit_status, 0) << archive.err;
  EXPECT_TRUE(Contains(archive.err, restore::kCompletedMessage)) << archive.err;
  ExpectSources(dir / "out1");

  setenv("ORVANDEL_PASSWORD", "秘密のパスワード", 1);
  const ProgramResult folder = Cli({"restore", "--to", dir / "out2", dir / "Daily"});
  EXPECT_EQ(folder.exit_status, 0) << folder.err;
  ExpectSources(dir / "out2/Daily");
}

TEST_F(CliRestore, FailuresSayWhyOnStderrAndEndWithAFailingStatus) {
  EncodeQve(dir / "src/a.txt", dir / "a.txt.qve", "right-key");
  WriteAll(dir / "broken.qva", std::string(64, 'q'));
  // The first byte of the first chunk's deflate data names a block type
  // that does not exist: damage a wrong password cannot cause.
  EncodeQve(dir / "src/a.txt", dir / "damaged.txt.qve", "right-key");
  std::string damaged = ReadAll(dir / "damaged.txt.qve");
  damaged[64 + 36 + 2 + 8] = '\xff';
  WriteAll(dir / "damaged.txt.qve", damaged);
  const struct {
    std::string password;
    std::string item;
    std::string message;
  } cases[] = {
      {"abc", dir / "a.txt.qve", restore::kPasswordLengthMessage},
      {"wrong-key", dir / "a.txt.qve", restore::kPasswordMismatchMessage},
      {"right-key", dir / "broken.qva", restore::kArchiveUnreadableMessage},
      {"right-key", dir / "damaged.txt.qve", restore::kDamagedMessage},
  };
  for (const auto& failing : cases) {
    setenv("ORVANDEL_PASSWORD", failing.password.c_str(), 1);
    const ProgramResult run = Cli({"restore", "--to", dir / "out", failing.item});
    EXPECT_EQ(run.exit_status, 1) << failing.message;
    EXPECT_TRUE(Contains(run.err, failing.message)) << run.err;
    EXPECT_FALSE(Contains(run.err, restore::kCompletedMessage)) << run.err;
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "out/a.txt"));
  EXPECT_FALSE(std::filesystem::exists(dir / "out/damaged.txt"));
  EXPECT_EQ(Cli({"restore", dir / "a.txt.qve"}).exit_status, 2);  // no --to
}

TEST_F(CliRestore, ListShowsEntriesAndVerifyFindsAFlippedByte) {
  orvtest::PackQva(dir / "backup.qva", "", {{dir / "src/日本語", "日本語"}, {dir / "src/a.txt", "日本語/a.txt"}});
  const ProgramResult list = Cli({"list", dir / "backup.qva"});
  EXPECT_EQ(list.exit_status, 0) << list.err;
  const std::string modified = plat::FormatLocalTime(plat::ToLocalTime(orvtest::kFixtureTime));
  EXPECT_TRUE(Contains(list.out, "name\tsize\tcreated\taccessed\tmodified\tstreams\n日本語/\t-\t")) << list.out;
  EXPECT_TRUE(Contains(list.out, "\t" + modified + "\t2\n\t:note:$DATA\t12\n")) << list.out;
  EXPECT_TRUE(Contains(list.out, "\n日本語/a.txt\t6\t")) << list.out;

  WriteAll(dir / "stored.qva", orvtest::CraftArchive({{"x.txt", "kept as it was"}, {"y.txt", "flip me"}}));
  EXPECT_EQ(Cli({"verify", "--no-password", dir / "backup.qva", dir / "stored.qva"}).exit_status, 0);
  std::string bytes = ReadAll(dir / "stored.qva");
  bytes[bytes.find("flip me")] ^= 0x10;
  WriteAll(dir / "stored.qva", bytes);
  const ProgramResult verify = Cli({"verify", "--no-password", dir / "backup.qva", dir / "stored.qva"});
  EXPECT_EQ(verify.exit_status, 1);
  EXPECT_TRUE(Contains(verify.err, restore::kVerifyFailedMessage)) << verify.err;
  EXPECT_TRUE(Contains(verify.err, "y.txt")) << verify.err;
  EXPECT_FALSE(Contains(verify.err, "x.txt")) << verify.err;

  const ProgramResult help = Cli({"--help"});
  for (const char* part : {"restore --to DEST", "list ARCHIVE.qva", "verify ", "復元します", "報告します"})
    EXPECT_TRUE(Contains(help.out, part)) << part;
}

// The names created or moved into `folders` while `run` ran, as the kernel
// reported them.
std::vector<std::string> CreatedWhile(const std::vector<std::string>& folders, const std::function<void()>& run) {
  const int watcher = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  EXPECT_GE(watcher, 0);
  for (const std::string& folder : folders)
    EXPECT_GE(inotify_add_watch(watcher, folder.c_str(), IN_CREATE | IN_MOVED_TO), 0) << folder;
  run();
  std::vector<std::string> created;
  alignas(inotify_event) char events[64 * 1024];
  for (ssize_t got; (got = read(watcher, events, sizeof events)) > 0;) {
    for (char* at = events; at < events + got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(at);
      created.emplace_back(event->len ? event->name : "");
      at += sizeof(inotify_event) + event->len;
    }
  }
  close(watcher);
  return created;
}

// A killed verify must leave no plaintext behind: it keeps none anywhere,
// not even for a moment, in the working folder or elsewhere.
TEST_F(CliRestore, VerifyCreatesNoFileAtAll) {
  for (const char* file : {"a.txt", "空.bin", "日本語/名前.txt"})
    EncodeQve(dir / ("src/" + std::string(file)), dir / ("Daily/" + std::string(file) + ".qve"), "秘密のパスワード");
  // A home folder as earlier runs left it, and a temporary folder of its own.
  for (const char* folder : {"home/Temp", "home/Logs", "tmp"}) std::filesystem::create_directories(dir / folder);
  setenv("TMPDIR", (dir / "tmp").c_str(), 1);
  ProgramResult verify;
  const std::vector<std::string> created =
      CreatedWhile({dir / "", dir / "home", dir / "home/Temp", dir / "tmp", dir / "Daily", dir / "Daily/日本語"},
                   [&] { verify = Cli({"verify", "--password-file", dir / "pw", dir / "Daily"}); });
  unsetenv("TMPDIR");
  EXPECT_EQ(verify.exit_status, 0) << verify.err;
  EXPECT_EQ(created, std::vector<std::string>{});
}

// An index whose later entries all name the first one's data (an archive
// of a few hundred bytes that would restore to any size) is refused by all
// three commands; the listing stops before the first entry that shares data.
TEST_F(CliRestore, AnArchiveWhoseEntriesShareOneStreamIsRefusedByListVerifyAndRestore) {
  std::string bytes = orvtest::CraftArchive({{"first.txt", "shared"}, {"second.txt", "shared"}, {"third.txt", "shared"}});
  const std::string first_data("\x08\0\0\0\0\0\0\0", 8);  // after the first file marker
  int stream = 0;
  for (std::size_t at = bytes.find("QVA\x04"); at != std::string::npos; at = bytes.find("QVA\x04", at + 1))
    if (stream++ > 0) bytes.replace(at + 40, 8, first_data);  // the stream record's data offset
  WriteAll(dir / "shared.qva", bytes);
  const std::string invalid = plat::ErrorMessage(plat::ERROR_INVALID_DATA);

  const ProgramResult list = Cli({"list", dir / "shared.qva"});
  EXPECT_EQ(list.exit_status, 1);
  EXPECT_TRUE(Contains(list.out, "\nfirst.txt\t6\t")) << list.out;
  EXPECT_FALSE(Contains(list.out, "second.txt")) << list.out;
  EXPECT_TRUE(Contains(list.err, invalid)) << list.err;
  const ProgramResult verify = Cli({"verify", "--no-password", dir / "shared.qva"});
  EXPECT_EQ(verify.exit_status, 1);
  EXPECT_TRUE(Contains(verify.err, invalid)) << verify.err;
  const ProgramResult restored = Cli({"restore", "--to", dir / "out", "--no-password", dir / "shared.qva"});
  EXPECT_EQ(restored.exit_status, 1);
  EXPECT_TRUE(Contains(restored.err, invalid)) << restored.err;
  EXPECT_FALSE(std::filesystem::exists(dir / "out/second.txt"));
  EXPECT_FALSE(std::filesystem::exists(dir / "out/third.txt"));
}

TEST_F(CliRestore, AFileAlreadyInTheDestinationIsLeftAloneUnlessOverwriteIsGiven) {
  orvtest::PackQva(dir / "backup.qva", "秘密のパスワード", {{dir / "src/a.txt", "a.txt"}, {dir / "src/空.bin", "空.bin"}});
  EncodeQve(dir / "src/日本語/名前.txt", dir / "名前.txt.qve", "秘密のパスワード");
  const struct {
    std::vector<std::string> options;
    int exit_status;
    bool replaced;
  } cases[] = {
      {{}, 1, false},
      {{"--skip-existing"}, 0, false},
      {{"--overwrite"}, 0, true},
  };
  for (const auto& run : cases) {
    SCOPED_TRACE(run.options.empty() ? "default" : run.options[0]);
    std::filesystem::remove_all(dir / "out");
    WriteAll(dir / "out/a.txt", "newer work");
    WriteAll(dir / "out/名前.txt", "newer work too");
    std::vector<std::string> arguments{"restore", "--to", dir / "out", "--password-file", dir / "pw"};
    arguments.insert(arguments.end(), run.options.begin(), run.options.end());
    arguments.insert(arguments.end(), {dir / "backup.qva", dir / "名前.txt.qve"});
    const ProgramResult restored = Cli(arguments);
    EXPECT_EQ(restored.exit_status, run.exit_status) << restored.err;
    ExpectSameFile(dir / "src/空.bin", dir / "out/空.bin");
    if (run.replaced) {
      ExpectSameFile(dir / "src/a.txt", dir / "out/a.txt");
      ExpectSameFile(dir / "src/日本語/名前.txt", dir / "out/名前.txt");
      EXPECT_FALSE(Contains(restored.err, restore::kLeftAloneMessage)) << restored.err;
    } else {
      EXPECT_EQ(ReadAll(dir / "out/a.txt"), "newer work");
      EXPECT_EQ(ReadAll(dir / "out/名前.txt"), "newer work too");
      EXPECT_TRUE(Contains(restored.err, restore::kLeftAloneMessage)) << restored.err;
      EXPECT_TRUE(Contains(restored.err, "a.txt")) << restored.err;
      EXPECT_TRUE(Contains(restored.err, "名前.txt")) << restored.err;
    }
  }
  EXPECT_EQ(Cli({"restore", "--to", dir / "out", "--overwrite", "--skip-existing", dir / "backup.qva"}).exit_status, 2);
}

TEST_F(CliRestore, NothingRestoredOrCheckedIsAFailureWithItsReason) {
  WriteAll(dir / "notes.txt", "not a backup");
  std::filesystem::create_directories(dir / "empty");
  setenv("ORVANDEL_PASSWORD", "秘密のパスワード", 1);
  const struct {
    std::string item;
    std::string message;
  } cases[] = {
      {dir / "missing.qva", restore::kItemMissingMessage},
      {dir / "notes.txt", restore::kNotABackupMessage},
      {dir / "empty", restore::kNothingToRestoreMessage},
  };
  for (const auto& failing : cases) {
    for (const char* command : {"restore", "verify"}) {
      SCOPED_TRACE(std::string(command) + " " + failing.item);
      const ProgramResult run = std::string(command) == "restore"
                                    ? Cli({command, "--to", dir / "out", failing.item})
                                    : Cli({command, failing.item});
      EXPECT_EQ(run.exit_status, 1);
      EXPECT_TRUE(Contains(run.err, failing.message)) << run.err;
      EXPECT_FALSE(Contains(run.err, restore::kCompletedMessage)) << run.err;
    }
  }
}

}  // namespace
