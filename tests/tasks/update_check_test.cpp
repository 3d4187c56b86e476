#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "support/local_http_server.h"
#include "support/scratch_dir.h"
#include "tasks/settings.h"
#include "tasks/update_check.h"

namespace tasks {
namespace {

using orvtest::LocalHttpServer;
namespace fs = std::filesystem;

constexpr char kGoodAnswer[] =
    "+OK\nAppId=orvandel\nVersion=3.02 Stable\nModified=2026/01/02\nURL=https://example.org/r\n\n"
    "first note\nsecond note\n";

TEST(UpdateAnswer, ParsesKeysAndNotesAndRefusesWhatIsNoAnswer) {
  struct Case {
    const char* name;
    std::string body;
    bool ok;
    const char* version;
    const char* notes;
  };
  const Case cases[] = {
      {"plain", kGoodAnswer, true, "3.02 Stable", "first note\r\nsecond note\r\n"},
      {"CRLF and trailing blanks", "+OK\r\nVersion=3.02 Stable  \r\nURL=u\r\n\r\nfirst note\r\nsecond note\r\n",
       true, "3.02 Stable", "first note\r\nsecond note\r\n"},
      {"no +OK", "Version=1\n", true, "1", ""},
      {"notes may hold anything", "Version=1\n\n-NG\nFoo=1\n\n", true, "1", "-NG\r\nFoo=1\r\n\r\n"},
      {"text ends at NUL", std::string("Version=1\n", 10) + '\0' + "Foo=1\n", true, "1", ""},
      {"-NG", "-NG\nVersion=1\n", false, "", ""},
      {"unknown key", "+OK\nFoo=1\nVersion=1\n", false, "", ""},
      {"key case matters", "+OK\nversion=1\n", false, "", ""},
      {"no version", "+OK\nURL=u\n", false, "", ""},
      {"empty", "", false, "", ""},
      {"binary", std::string("\xff\xfe\x01Version", 10), false, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UpdateAnswer answer;
    ASSERT_EQ(ParseUpdateAnswer(c.body, answer), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(answer.Version, c.version);
    EXPECT_EQ(answer.notes, c.notes);
  }
}

TEST(UpdateAnswer, VersionsCompareAsTextIgnoringOnlyAsciiCase) {
  EXPECT_LT(CompareVersionTexts("3.01 Stable", "3.02 Stable"), 0);
  EXPECT_EQ(CompareVersionTexts("3.02 stable", "3.02 STABLE"), 0);
  EXPECT_LT(CompareVersionTexts("3.10", "3.9"), 0);
  EXPECT_LT(CompareVersionTexts("3.0", "3.0a"), 0);
  EXPECT_NE(CompareVersionTexts("3.0 É", "3.0 é"), 0);
}

TEST(UpdateAnswer, OnlyWebAddressesMayBeOpened) {
  for (const char* url : {"http://a", "https://a/b", "HTTPS://a"}) EXPECT_TRUE(IsWebAddress(url)) << url;
  for (const char* url : {"file:///etc/passwd", "javascript:x", "https://", "ftp://a", "", "/tmp/x"})
    EXPECT_FALSE(IsWebAddress(url)) << url;
}

class UpdateCheckTest : public ::testing::Test {
 protected:
  UpdateCheckTest() {
    InitializeSettings(ResolveProgramFolders());
    fs::create_directories(temp_);
    const char* saved = std::getenv("TMPDIR");
    saved_tmpdir_ = saved ? saved : "";
    had_tmpdir_ = saved != nullptr;
    setenv("TMPDIR", temp_.c_str(), 1);
    // The local server is reached directly even where a proxy is configured.
    setenv("no_proxy", "127.0.0.1", 1);
  }
  ~UpdateCheckTest() override {
    if (had_tmpdir_) setenv("TMPDIR", saved_tmpdir_.c_str(), 1);
    else unsetenv("TMPDIR");
  }

  void PointAt(const LocalHttpServer& server) {
    orvtest::WriteAll(Folders().settings_file, "[Orvandel]\nUpdateServer=" + server.base() + "/\n");
  }
  bool TempFolderEmpty() const { return fs::is_empty(temp_); }

  orvtest::ScratchDir scratch_;
  std::string temp_ = scratch_ / "tmp";
  std::string saved_tmpdir_;
  bool had_tmpdir_ = false;
};

TEST_F(UpdateCheckTest, OutcomesAgainstALocalServer) {
  struct Case {
    const char* name;
    LocalHttpServer::Reply reply;
    const char* running;
    UpdateCheckOutcome::Kind kind;
  };
  const std::string crlf_answer =
      "+OK\r\nVersion=3.02 Stable\r\nURL=https://example.org/r\r\n\r\nfirst note\r\nsecond note\r\n";
  const Case cases[] = {
      {"newer", {200, kGoodAnswer}, "3.01 Stable", UpdateCheckOutcome::NewerAvailable},
      {"CRLF", {200, crlf_answer}, "3.01 Stable", UpdateCheckOutcome::NewerAvailable},
      {"same version, other case", {200, kGoodAnswer}, "3.02 stable", UpdateCheckOutcome::Newest},
      {"3.10 running, 3.9 offered", {200, "+OK\nVersion=3.9\nURL=https://example.org/r\n"}, "3.10",
       UpdateCheckOutcome::NewerAvailable},
      {"-NG", {200, "-NG\n"}, "3.01", UpdateCheckOutcome::Failed},
      {"unknown key", {200, "+OK\nFoo=1\nVersion=9\n"}, "3.01", UpdateCheckOutcome::Failed},
      {"status 404", {404, kGoodAnswer}, "3.01", UpdateCheckOutcome::Failed},
      {"over-long answer", {200, "Version=9\n\n" + std::string(kMaxUpdateAnswerBytes, 'n')}, "3.01",
       UpdateCheckOutcome::Failed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LocalHttpServer server(c.reply);
    PointAt(server);
    const UpdateCheckOutcome outcome = CheckForUpdate(c.running, 10);
    EXPECT_EQ(outcome.kind, c.kind);
    EXPECT_TRUE(TempFolderEmpty());
    // A server that answered is asked once, whatever it said.
    ASSERT_EQ(server.requests().size(), 1u);
    const std::string request = server.requests()[0];
    EXPECT_EQ(request.rfind("GET /VersionInfo/query.php?AppId=orvandel HTTP/1.1\r\n", 0), 0u) << request;
    EXPECT_NE(request.find("\r\nUser-Agent: BrightwaterlabUpdateCheck\r\n"), std::string::npos);
    if (c.kind == UpdateCheckOutcome::Failed) {
      EXPECT_EQ(outcome.text, kUpdateFailedText);
    } else if (c.kind == UpdateCheckOutcome::Newest) {
      EXPECT_EQ(outcome.text, kNewestVersionText);
    }
  }
}

TEST_F(UpdateCheckTest, NewerVersionOffersItsNotesAndPage) {
  LocalHttpServer server({200, kGoodAnswer});
  PointAt(server);
  const UpdateCheckOutcome outcome = CheckForUpdate("3.01 Stable", 10);
  EXPECT_EQ(outcome.text,
            "バージョン 3.02 Stable がリリースされています。\r\n\r\nfirst note\r\nsecond note\r\n"
            "\r\n\r\n公式サイトを開きますか？");
  EXPECT_EQ(outcome.url, "https://example.org/r");
}

TEST_F(UpdateCheckTest, ServerThatNeverAnswersIsTriedThreeTimes) {
  LocalHttpServer server({200, "", true});
  PointAt(server);
  const UpdateCheckOutcome outcome = CheckForUpdate("3.01", 1);
  EXPECT_EQ(outcome.kind, UpdateCheckOutcome::Failed);
  EXPECT_EQ(server.requests().size(), 3u);
  EXPECT_TRUE(TempFolderEmpty());
}

TEST_F(UpdateCheckTest, AddressesComeFromTheBuildUnlessTheSettingsSayOtherwise) {
  EXPECT_EQ(UpdateQueryAddress().rfind("https://", 0), 0u);
  EXPECT_TRUE(IsWebAddress(HomePage()));
  orvtest::WriteAll(Folders().settings_file,
                    "[Orvandel]\nUpdateServer=http://127.0.0.1:9\nHomePage=http://home.test/\n");
  EXPECT_EQ(UpdateQueryAddress(), "http://127.0.0.1:9/VersionInfo/query.php?AppId=orvandel");
  EXPECT_EQ(HomePage(), "http://home.test/");
}

}  // namespace
}  // namespace tasks
