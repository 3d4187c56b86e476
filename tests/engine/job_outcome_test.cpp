#include <gtest/gtest.h>

#include "engine/job/job_outcome.h"

namespace {

using Outcome = JobOutcome;
using Facts = JobRunFacts;

TEST(RunOutcomeTest, OnlyARunThatNeitherFailedNorWasCancelledCountsAsCompleted) {
  const struct {
    const char* name;
    Facts facts;
    Outcome expected;
  } cases[] = {
      {"clean", {.result = plat::S_OK, .files = 3}, Outcome::Completed},
      {"nothing selected", {.result = plat::S_OK}, Outcome::NothingSelected},
      {"skips", {.result = plat::S_OK, .skipped = true, .files = 3}, Outcome::CompletedWithSkips},
      {"missing root", {.result = plat::S_OK, .source_missing = true, .skipped = true},
       Outcome::SourceMissing},
      {"disc left out", {.result = plat::S_OK, .output_left_out = true, .skipped = true, .files = 3},
       Outcome::OutputLeftOut},
      {"failed", {.result = plat::E_FAIL, .files = 3}, Outcome::Failed},
      {"failed with a disc left out", {.result = plat::E_FAIL, .output_left_out = true}, Outcome::Failed},
      {"failure shown, success returned", {.result = plat::S_OK, .fatal_reported = true, .files = 3},
       Outcome::Failed},
      {"failure shown with skips", {.result = plat::S_OK, .fatal_reported = true, .skipped = true},
       Outcome::Failed},
      {"cancelled and failed", {.result = plat::E_FAIL, .cancelled = true}, Outcome::Cancelled},
      {"cancelled after the walk", {.result = plat::S_OK, .cancelled = true, .files = 3},
       Outcome::Cancelled},
      {"cancelled with skips", {.result = plat::S_OK, .cancelled = true, .skipped = true},
       Outcome::Cancelled},
      {"cancelled with a disc left out", {.result = plat::S_OK, .cancelled = true, .output_left_out = true},
       Outcome::Cancelled},
      {"cancelled with a missing root",
       {.result = plat::S_OK, .cancelled = true, .source_missing = true}, Outcome::Cancelled},
  };
  for (const auto& c : cases) EXPECT_EQ(OutcomeOf(c.facts), c.expected) << c.name;
}

}  // namespace
