#include <gtest/gtest.h>

#include "support/scratch_dir.h"
#include "tasks/command_line.h"

namespace tasks {
namespace {

std::string ErrorOf(const std::string& text) {
  try {
    ParseCommandLine(text);
  } catch (const CommandLineError& error) {
    return error.what();
  }
  return "";
}

TEST(CommandLine, ParsesOptionsWithoutRegardToCase) {
  const CCommandLine line = ParseCommandLine(
      "orvandel.exe /P TASK=\"Daily backup\" Verify=FULL erase=full revision=2.50 "
      "reset_archive=ON confirm=off staging=Off include_acl=off include_stream=off "
      "nohardlink=on test_mode=on drive=E:");
  EXPECT_EQ(line.run_mode, CCommandLine::OpenAndWait);
  EXPECT_EQ(line.task_name, "Daily backup");
  EXPECT_EQ(line.verify, 2);
  EXPECT_EQ(line.erase, 1);
  EXPECT_EQ(line.revision, 0x250u);
  EXPECT_EQ(line.reset_archive, 1);
  EXPECT_EQ(line.confirm, 0);
  EXPECT_EQ(line.staging, 0);
  EXPECT_EQ(line.include_acl, 0);
  EXPECT_EQ(line.include_stream, 0);
  EXPECT_EQ(line.nohardlink, 1);
  EXPECT_EQ(line.test_mode, 1);
  EXPECT_EQ(line.drive, "E:");
}

TEST(CommandLine, DefaultsAndLaterArgumentsWin) {
  const CCommandLine defaults = ParseCommandLine("orvandel");
  EXPECT_EQ(defaults.run_mode, 0);
  EXPECT_EQ(defaults.verify, 1);
  EXPECT_EQ(defaults.confirm, 1);
  EXPECT_EQ(defaults.staging, 1);
  EXPECT_EQ(defaults.include_acl, 1);
  EXPECT_EQ(defaults.include_stream, 1);
  EXPECT_EQ(defaults.nohardlink, 0);
  EXPECT_EQ(defaults.test_mode, 0);
  EXPECT_FALSE(defaults.reset_archive);  // the task's value holds
  const CCommandLine later = ParseCommandLine("orvandel /p /r task=a task=b revision=auto");
  EXPECT_EQ(later.run_mode, CCommandLine::RunAndExit);
  EXPECT_EQ(later.task_name, "b");
  EXPECT_EQ(later.revision, 0u);
  EXPECT_EQ(ParseCommandLine("orvandel task=").task_name, "");
  EXPECT_EQ(ParseCommandLine(R"(orvandel "task=\"quoted\"")").task_name, "quoted");
}

TEST(CommandLine, ErrorsNameTheOptionOrTheArgument) {
  orvtest::ScratchDir dir;
  orvtest::WriteAll(dir / "file", "x");
  const struct {
    std::string text;
    std::string error;
  } cases[] = {
      {"o verbose", "不正なオプション: verbose"},
      {"o /r task=x revision=2.5", "不正なオプション: revision"},
      {"o revision=250", "不正なオプション: revision"},
      {"o revision=a.bc", "不正なオプション: revision"},
      // Well formed, but no revision the image builder writes.
      {"o revision=2.60", "不正なオプション: revision"},
      {"o revision=1.00", "不正なオプション: revision"},
      {"o revision=1.02", ""},
      {"o revision=1.50", ""},
      {"o revision=2.01", ""},
      {"o revision=2.50", ""},
      {"o image_dir=" + dir / "file", "不正なオプション: image_dir"},
      {"o image_dir=" + dir / "none", "不正なオプション: image_dir"},
      {"o unknown=1", "不正なオプション: unknown"},
      {"o =x", "不正なオプション: "},
      {"o \"\"", "不正なオプション: "},
      {"o erase=slow", "不正なオプション: erase"},
      {"o verify=yes", "不正なオプション: verify"},
      {"o nohardlink=1", "不正なオプション: nohardlink"},
      {"o include_stream=", "不正なオプション: include_stream"},
      {"o image_dir=" + dir.path().string(), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ErrorOf(c.text), c.error) << c.text;
}

TEST(SplitCommandLine, FollowsTheWindowsQuotingRules) {
  const struct {
    const char* text;
    std::vector<std::string> arguments;
  } cases[] = {
      {R"("C:\Program Files\o.exe" a b)", {R"(C:\Program Files\o.exe)", "a", "b"}},
      {R"(o "a b" c)", {"o", "a b", "c"}},
      {R"(o a\\b a\"b)", {"o", R"(a\\b)", R"(a"b)"}},
      {R"(o "a\\" b)", {"o", R"(a\)", "b"}},
      {R"(o "a""b" c)", {"o", R"(a"b c)"}},  // "" inside quotes: a quote, and the quotes close
      {"o \t a   ", {"o", "a"}},
      {R"(o task="x y")", {"o", "task=x y"}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitCommandLine(c.text), c.arguments) << c.text;
}

TEST(SplitCommandLine, JoinGivesEveryArgumentBack) {
  const std::vector<std::vector<std::string>> cases = {
      {"/usr/bin/orvandel", "/r", "task=Daily"},
      {"o", "task=\"a\"b\"", "", "x y", "tail\\", "mid\\\"q", "\\\\\"", "日本語 名前"},
  };
  for (const auto& arguments : cases) EXPECT_EQ(SplitCommandLine(JoinCommandLine(arguments)), arguments);
}

}  // namespace
}  // namespace tasks
