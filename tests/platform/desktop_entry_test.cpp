#include <gtest/gtest.h>

#include "platform/session/desktop_entry.h"

namespace plat {
namespace {

TEST(DesktopEntry, ExecArgumentsAreQuotedAndEscaped) {
  const struct {
    const char* argument;
    const char* exec;
  } cases[] = {
      {"/p", "/p"},
      {"task=Daily", "task=Daily"},
      {"task=\"My task\"", R"("task=\"My task\"")"},
      {"task=100%", "task=100%%"},
      {"task=a;rm -rf ~", R"("task=a;rm -rf ~")"},
      {"task=$HOME`id`", R"("task=\$HOME\`id\`")"},
      {"a\\b", R"("a\\b")"},
      {"", R"("")"},
  };
  for (const auto& c : cases) EXPECT_EQ(QuoteExecArgument(c.argument), c.exec) << c.argument;
}

TEST(DesktopEntry, ValuesCannotBreakOutOfTheirLine) {
  EXPECT_EQ(EscapeDesktopValue("a\nExec=evil"), "a\\nExec=evil");
  EXPECT_EQ(EscapeDesktopValue(" lead\\"), "\\slead\\\\");
}

TEST(DesktopEntry, OneActionPerTaskInOrder) {
  const std::string file = BuildDesktopFile(
      "/usr/bin/orvandel", {{"Daily - 毎日", {"/p", "task=\"Daily\""}},
                            {"Evil\nExec=x", {"/p", "task=\"a\"b\""}}});
  EXPECT_NE(file.find("Actions=task1;task2;\n"), std::string::npos);
  EXPECT_NE(file.find("[Desktop Action task1]\nName=Daily - 毎日\n"
                      "Exec=/usr/bin/orvandel /p \"task=\\\\\"Daily\\\\\"\"\n"),
            std::string::npos)
      << file;
  EXPECT_NE(file.find("Name=Evil\\nExec=x\n"), std::string::npos);
  // Every line is a comment, a section, a key=value pair or blank.
  size_t start = 0;
  while (start < file.size()) {
    const size_t end = file.find('\n', start);
    const std::string line = file.substr(start, end - start);
    EXPECT_TRUE(line.empty() || line[0] == '[' || line.find('=') != std::string::npos) << line;
    start = end + 1;
  }
}

}  // namespace
}  // namespace plat
