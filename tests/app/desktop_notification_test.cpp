/*
 * Checks the desktop notice for a finished run: the summary line with the task and its status, and
 * a body that lists skipped files and the log, with markup escaped only when the server reads it.
 */
#include "app/desktop_notification.h"

#include <gtest/gtest.h>

namespace app {
namespace {

TEST(DesktopNotification, BodyNamesTheFirstSkippedFilesAndTheLog) {
  RunNotice notice{"Daily", "completed with skipped files", false, {}, "/home/me/Logs/Daily-1.log"};
  for (int i = 1; i <= 7; ++i) notice.skipped_paths.push_back("/data/f" + std::to_string(i));
  EXPECT_EQ(NoticeSummary(notice), "Orvandel: Daily: completed with skipped files");
  // With seven skipped paths, five are listed, the other two are counted as "and 2 more", and the
  // log path comes last.
  EXPECT_EQ(NoticeBody(notice, false),
            "7 skipped:\n/data/f1\n/data/f2\n/data/f3\n/data/f4\n/data/f5\nand 2 more\n"
            "Log: /home/me/Logs/Daily-1.log");

  // A notice with no skipped files and no log path gives an empty body.
  const RunNotice failed{"D", "failed", true, {}, ""};
  EXPECT_EQ(NoticeBody(failed, false), "");
}

TEST(DesktopNotification, FileNamesAreEscapedForServersThatReadMarkup) {
  const RunNotice notice{"D", "failed", true, {"/a/<b>&c"}, "/l/x>y.log"};
  EXPECT_EQ(NoticeBody(notice, true), "1 skipped:\n/a/&lt;b&gt;&amp;c\nLog: /l/x&gt;y.log");
  EXPECT_EQ(NoticeBody(notice, false), "1 skipped:\n/a/<b>&c\nLog: /l/x>y.log");
}

}  // namespace
}  // namespace app
