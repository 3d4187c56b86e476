#include "ui/console/console_job_window.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "engine/catalog/catalog.h"
#include "support/scratch_dir.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// A console window over string streams, with or without a person at the
// terminal.
struct Console {
  // The same flag is given for both the output and the input side, so a test never mixes an
  // interactive input with a redirected output.
  explicit Console(bool terminal, const std::string& typed = "", ConsoleWindowOptions options = {})
      : in(typed), window(options, ConsoleStreams{out, terminal, in, terminal, 80}) {}

  // out and in must stay declared before window. Members are built in declaration order, and the
  // window takes both streams at construction.
  std::ostringstream out;
  std::istringstream in;
  ConsoleJobWindow window;
};

TEST(ConsoleJobWindowTest, UnattendedQuestionsGetTheAnswerThatStops) {
  struct Case {
    Buttons buttons;
    Icon icon;
    Answer answer;
    std::string shown;  // the icon's label, and the answer given when one was asked
  };
  // With no person, OkCancel and YesNoCancel give Cancel, AbortRetryIgnore gives Abort, YesNo
  // gives No, and an Ok-only box just shows its icon's label. The message's CRLF line ends must
  // come out as plain LF.
  const Case cases[] = {
      {Buttons::Ok, Icon::Warning, Answer::Ok, "[警告] "},
      {Buttons::OkCancel, Icon::Warning, Answer::Cancel, "-> キャンセル (自動応答)"},
      {Buttons::YesNoCancel, Icon::Warning, Answer::Cancel, "-> キャンセル (自動応答)"},
      {Buttons::AbortRetryIgnore, Icon::Question, Answer::Abort, "-> 中止 (自動応答)"},
      {Buttons::YesNo, Icon::Question, Answer::No, "-> いいえ (自動応答)"},
      {Buttons::RetryCancel, Icon::Error, Answer::Cancel, "[エラー] "},
      {Buttons::Ok, Icon::None, Answer::Ok, "[通知] "},
  };
  for (const Case& c : cases) {
    Console console(false);
    EXPECT_EQ(
        console.window.Ask({"書き込みが中断されました。\r\n\r\n中止：...\r\n", c.buttons, c.icon}),
        c.answer)
        << c.shown;
    EXPECT_THAT(console.out.str(), HasSubstr(c.shown));
    EXPECT_THAT(console.out.str(), HasSubstr("書き込みが中断されました。\n\n中止：..."));
    EXPECT_THAT(console.out.str(), Not(HasSubstr("\r")));
  }
}

TEST(ConsoleJobWindowTest, TerminalQuestionsTakeTheTypedKeyAndAskAgainOnNonsense) {
  struct Case {
    std::string typed;
    Answer answer;
  };
  // Surrounding spaces are trimmed. An unknown word or an empty line asks again until a valid key
  // arrives. Input that ends before any answer gives Cancel.
  const Case cases[] = {
      {"y\n", Answer::Yes},
      {"N\n", Answer::No},
      {" q \n", Answer::Cancel},
      {"maybe\n\nn\n", Answer::No},
      {"", Answer::Cancel},  // the terminal closed: the safe answer
  };
  for (const Case& c : cases) {
    Console console(true, c.typed);
    EXPECT_EQ(console.window.Ask({"上書きしますか？", Buttons::YesNoCancel, Icon::Warning}),
              c.answer)
        << c.typed;
    EXPECT_THAT(console.out.str(), HasSubstr("[y] はい  [n] いいえ  [q] キャンセル > "));
  }
}

class ConsoleFileListTest : public ::testing::Test {
 protected:
  // One root, one folder and one 1,234,567-byte file, so the file list holds exactly one entry
  // whose path joins root, folder and name.
  void SetUp() override {
    std::filesystem::create_directories(scratch / "work");
    catalog.Create(scratch / "work");
    const std::int32_t rid = catalog.InsertRoot("/data", "/T/data", "data");
    const std::int32_t did = catalog.InsertFolder(rid, "/docs/", 0, 0, 0);
    catalog.InsertFile(rid, did, "report.txt", 1234567, 0x20, 0, 0, 0);
  }

  orvtest::ScratchDir scratch;
  Catalog catalog;
};

TEST_F(ConsoleFileListTest, UnattendedRunsContinueOnlyWhenTheCommandLineSaidSo) {
  // The unattended answer is the option passed in, yet the file count and grouped size are printed
  // either way.
  for (const bool told : {false, true}) {
    Console console(false, "", ConsoleWindowOptions{told});
    EXPECT_EQ(console.window.ConfirmFileList({catalog, 1234567}), told);
    EXPECT_THAT(console.out.str(), HasSubstr("1 ファイル"));
    EXPECT_THAT(console.out.str(), HasSubstr("1,234,567"));
  }
}

TEST_F(ConsoleFileListTest, APersonCanListTheFilesBeforeAnswering) {
  // "l" prints the list and "c" then accepts, so the listed line appears before ConfirmFileList
  // returns true.
  Console console(true, "l\nc\n");
  EXPECT_TRUE(console.window.ConfirmFileList({catalog, 1234567}));
  EXPECT_THAT(console.out.str(), HasSubstr("/data/docs/report.txt  1,234,567"));
}

TEST(ConsoleJobWindowTest, SaveDialogKeepsOrReplacesTheProposalOrCancels) {
  struct Case {
    bool terminal;
    std::string typed;
    bool chosen;
    std::string path;
  };
  // Unattended, or at end of input, the proposal is left as it was and false is returned. An empty
  // line keeps the proposal, and a typed path replaces it.
  const Case cases[] = {
      {false, "", false, "/img/Daily.iso"},
      {true, "\n", true, "/img/Daily.iso"},
      {true, "/other/disc1.iso\n", true, "/other/disc1.iso"},
      {true, "", false, "/img/Daily.iso"},
  };
  for (const Case& c : cases) {
    Console console(c.terminal, c.typed);
    std::string path = "/img/Daily.iso";
    EXPECT_EQ(console.window.SaveFile({"iso", "ディスクイメージファイルの保存", {}}, path),
              c.chosen);
    EXPECT_EQ(path, c.path);
  }
}

TEST(ConsoleJobWindowTest, ProgressIsDrawnOnATerminalOnly) {
  Console terminal(true);
  terminal.window.SetStatusSource([] { return std::string("バックアップの準備中"); });
  terminal.window.SetProgress(50, 100);
  // 50 of 100 fills 12 of the bar's 24 cells, followed by the status text.
  EXPECT_THAT(terminal.out.str(), HasSubstr("[############------------] 50% バックアップの準備中"));

  Console redirected(false);
  redirected.window.SetProgress(50, 100);
  redirected.window.SetMarquee(true);
  redirected.window.RefreshLabels();
  // A redirected stream gets nothing from progress, the marquee or a refresh.
  EXPECT_EQ(redirected.out.str(), "");
}

TEST(ConsoleJobWindowTest, TheMarqueeMovesWhileTheWorkIsUnknown) {
  Console console(true);
  console.window.SetProgress(0, kProgressIndeterminate);
  const std::string first = console.out.str();
  console.window.RefreshLabels();
  // Only the second draw's output, where the marquee block has moved one cell right.
  const std::string second = console.out.str().substr(first.size());
  EXPECT_THAT(first, HasSubstr("[#####"));
  EXPECT_THAT(second, HasSubstr("[ #####"));
}

// What a terminal shows now: the output after the last redraw.
std::string Shown(const std::ostringstream& out) {
  const std::string text = out.str();
  // With no '\r', rfind gives npos and npos + 1 wraps to 0, so the whole text is returned.
  return text.substr(text.rfind('\r') + 1);
}

// The disc job keeps the marquee on from the first file to the last disc;
// while a disc is written (or erased) its part done shows instead, with the
// disc's times and the drive's buffer, and the marquee comes back after it.
TEST(ConsoleJobWindowTest, ADiscsProgressShowsThroughTheMarquee) {
  Console console(true);
  console.window.SetStatusSource([] { return std::string("2枚目 書き込み中"); });
  console.window.SetMarquee(true);
  console.window.SetProgress(0, kProgressIndeterminate);
  // 300 of 1200 is 25%, 6 of 24 cells. The buffer's 3 of 4 shows as 75%, and 75 s and 300 s show
  // as 00:01:15/00:05:00. The trailing escape clears the rest of the line.
  console.window.SetProgress(300, 1200);
  console.window.SetBufferProgress(3, 4);
  console.window.SetTimes(75, 300);
  EXPECT_EQ(Shown(console.out),
            "[######------------------] 25% バッファ 75% 00:01:15/00:05:00 2枚目 書き込み中\x1b[K");

  // kProgressNone ends the disc's part, so the marquee returns with no '-' cells and no
  // percentage.
  console.window.SetProgress(0, kProgressNone);
  EXPECT_THAT(Shown(console.out), HasSubstr("#####"));
  EXPECT_THAT(Shown(console.out), Not(HasSubstr("-")));
  EXPECT_THAT(Shown(console.out), Not(HasSubstr("25%")));
}

}  // namespace
