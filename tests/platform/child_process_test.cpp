#include "platform/process/child_process.h"

#include <gtest/gtest.h>

namespace {

TEST(ChildProcess, PassesArgumentsUntouchedAndCapturesOutputAndStatus) {
  // Words a shell would split, expand or glob arrive as they stand.
  const plat::ChildResult echoed = plat::RunChildProcess({"printf", "%s|", "a b", "$HOME", "*", "x;y"}, false);
  EXPECT_TRUE(echoed.started);
  EXPECT_EQ(echoed.exit_status, 0);
  EXPECT_EQ(echoed.output, "a b|$HOME|*|x;y|");

  const plat::ChildResult failed = plat::RunChildProcess({"sh", "-c", "echo out; echo err >&2; exit 3"}, true);
  EXPECT_EQ(failed.exit_status, 3);
  EXPECT_EQ(failed.output, "out\n");

  // More than a pipe holds must not block the wait.
  const plat::ChildResult large = plat::RunChildProcess({"head", "-c", "1000000", "/dev/zero"}, false);
  EXPECT_EQ(large.output.size(), 1000000u);
}

TEST(ChildProcess, AMissingProgramIsNotStarted) {
  EXPECT_FALSE(plat::RunChildProcess({"orvandel-no-such-program"}, true).started);
  EXPECT_FALSE(plat::RunChildProcess({}, true).started);
}

}  // namespace
