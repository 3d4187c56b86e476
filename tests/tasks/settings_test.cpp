#include <filesystem>
#include <optional>

#include <gtest/gtest.h>

#include "platform/profile/profile.h"
#include "platform/text/encoding.h"
#include "support/scratch_dir.h"
#include "tasks/password.h"
#include "tasks/settings.h"

namespace tasks {
namespace {

using orvtest::ScratchDir;
using orvtest::WriteAll;
namespace fs = std::filesystem;

TEST(Settings, CreatesTheFoldersAndReadsTheWorkingFolder) {
  ScratchDir dir;
  const ProgramFolders folders = ResolveProgramFolders();
  EXPECT_EQ(folders.home, dir / "home");
  InitializeSettings(folders);
  for (const char* name : {"Task", "Logs", "Temp", "Data"}) EXPECT_TRUE(fs::is_directory(dir / ("home/" + std::string(name))));
  EXPECT_EQ(GetWorkingFolder(), dir / "home/Temp");
  // The default working folder is the program's own, whatever it holds.
  WriteAll(dir / "home/Temp/left by an older version.tmp", "x");
  EXPECT_EQ(TakeWorkingFolder(dir / "home/Temp"), "");
  EXPECT_TRUE(fs::exists(dir / ("home/Temp/" + std::string(kWorkingFolderMark))));
  EXPECT_FALSE(DeleteLogIfSuccess());

  WriteAll(folders.settings_file,
           "[Orvandel]\nTempDir=/srv/work\nDeleteLogIfSuccess=1\nAnsiCodePage=1252\nPasswordKey=0123456789abcdef\n");
  InitializeSettings(folders);
  EXPECT_EQ(GetWorkingFolder(), "/srv/work");
  EXPECT_TRUE(DeleteLogIfSuccess());
  EXPECT_EQ(plat::AnsiCodePage(), 1252);
  plat::SetAnsiCodePage(932);
}

// The built-in key only when the user gave none: a key mistyped is
// reported, never replaced, or the passwords scrambled under the default
// would all fail once the user corrects it.
TEST(Settings, PasswordKeyIsTakenPlainOrSpacedAndAMalformedOneIsReported) {
  ScratchDir dir;
  const ProgramFolders folders = ResolveProgramFolders();
  InitializeSettings(folders);
  const struct {
    const char* line;  // nullptr: no settings file
    std::optional<std::uint64_t> key;
  } cases[] = {
      {nullptr, 0x5A37C2910E6BF438ull},
      {"PasswordKey=", 0x5A37C2910E6BF438ull},
      {"PasswordKey=0123456789abcdef", 0x0123456789ABCDEFull},
      {"PasswordKey=00 11 22 33 44 55 66 77", 0x0011223344556677ull},
      {"PasswordKey=\"aa bb\tcc  dd ee ff 00 11\"", 0xAABBCCDDEEFF0011ull},
      {"PasswordKey=0x0123456789abcdef", std::nullopt},
      {"PasswordKey=12345", std::nullopt},
      {"PasswordKey=0123456789abcdeg", std::nullopt},
      {"PasswordKey=0123456789abcdef0", std::nullopt},
      {"PasswordKey=00 11 22 33 44 55 66", std::nullopt},
      {"PasswordKey=0011 2233 4455 6677", std::nullopt},
      {"PasswordKey=00 11 22 33 44 55 66 7", std::nullopt},
      {"PasswordKey=00-11-22-33-44-55-66-77", std::nullopt},
  };
  for (const auto& c : cases) {
    fs::remove(folders.settings_file);
    if (c.line) WriteAll(folders.settings_file, std::string("[Orvandel]\n") + c.line + "\n");
    const char* shown = c.line ? c.line : "(none)";
    std::string problem;
    EXPECT_EQ(PasswordKey(problem), c.key) << shown;
    if (c.key) {
      EXPECT_EQ(problem, "") << shown;
      continue;
    }
    EXPECT_NE(problem.find(folders.settings_file), std::string::npos) << problem;
    EXPECT_NE(problem.find(c.line), std::string::npos) << problem;
    EXPECT_THROW(ScramblePassword("password1"), PasswordKeyMalformed) << shown;
    EXPECT_EQ(UnscramblePassword(ScramblePassword("password1", 0x5A37C2910E6BF438ull)), "") << shown;
  }
}

TEST(Settings, WorkingFolderChecksInTheirOrder) {
  ScratchDir dir;
  InitializeSettings(ResolveProgramFolders());
  fs::create_directories(dir / "empty");
  fs::create_directories(dir / "full/x");
  fs::create_directories(dir / "ours/run-abc123");
  WriteAll(dir / ("ours/" + std::string(kWorkingFolderMark)), "");
  fs::create_directories(dir / "marked-by-a-link/x");
  fs::create_symlink(dir / ("ours/" + std::string(kWorkingFolderMark)), dir / ("marked-by-a-link/" + std::string(kWorkingFolderMark)));
  fs::create_directories(dir / "locked");
  fs::permissions(dir / "locked", fs::perms::owner_read | fs::perms::owner_exec);
  WriteAll(dir / "file", "x");
  const struct {
    std::string folder;
    std::string message;
  } cases[] = {
      {"", "作業フォルダが入力されていません。"},
      {dir / "missing", "指定した作業フォルダが存在しないか、アクセスできません。"},
      {dir / "file", "作業フォルダがフォルダではありません。"},
      {dir / "locked", "システムフォルダに作業フォルダを指定できません。"},
      {dir / "full", "作業フォルダが空ではありません。"},
      {dir / "ours", ""},  // the program's own: its runs' folders are inside
      {dir / "marked-by-a-link", "作業フォルダが空ではありません。"},
      {dir / "empty/", ""},
      {"/", "作業フォルダが空ではありません。"},
  };
  for (const auto& c : cases) {
    std::string folder = c.folder;
    EXPECT_EQ(CheckWorkingFolder(folder), c.message) << c.folder;
  }
  std::string trailing = dir / "empty/";
  CheckWorkingFolder(trailing);
  EXPECT_EQ(trailing, dir / "empty");
}

TEST(Settings, SystemAndProgramTreesAreRefusedAfterResolvingLinks) {
  // Empty folders in those trees are made only when the test may (root).
  std::error_code error;
  const fs::path system_dir = "/etc/orvandel-test-empty";
  const fs::path program_dir = "/opt/orvandel-test-empty";
  if (!fs::create_directories(system_dir, error) || !fs::create_directories(program_dir, error))
    GTEST_SKIP() << "needs permission to create folders in /etc and /opt";
  ScratchDir dir;
  fs::create_directory_symlink(system_dir, dir / "link");
  const struct {
    std::string folder;
    std::string message;
  } cases[] = {
      {system_dir, "作業フォルダをWindowsフォルダの下に指定できません。"},
      {dir / "link", "作業フォルダをWindowsフォルダの下に指定できません。"},
      {program_dir, "作業フォルダをProgram Filesフォルダの下に指定できません。"},
  };
  for (const auto& c : cases) {
    std::string folder = c.folder;
    EXPECT_EQ(CheckWorkingFolder(folder), c.message) << c.folder;
  }
  fs::remove(system_dir, error);
  fs::remove(program_dir, error);
}

TEST(Settings, SavingWritesBothKeysAndSwitchesTheWorkingFolder) {
  ScratchDir dir;
  const ProgramFolders folders = ResolveProgramFolders();
  InitializeSettings(folders);
  fs::create_directories(dir / "work");
  ASSERT_TRUE(SaveGeneralSettings(dir / "work", true));
  EXPECT_EQ(GetWorkingFolder(), dir / "work");
  EXPECT_TRUE(fs::exists(dir / ("work/" + std::string(kWorkingFolderMark))));
  EXPECT_EQ(SettingText("TempDir", ""), dir / "work");
  EXPECT_TRUE(DeleteLogIfSuccess());
}

}  // namespace
}  // namespace tasks
