#include "engine/job/job_outcome.h"

JobOutcome OutcomeOf(const JobRunFacts& facts) {
  if (facts.cancelled) return JobOutcome::Cancelled;
  if (facts.fatal_reported || plat::FAILED(facts.result)) return JobOutcome::Failed;
  if (facts.source_missing) return JobOutcome::SourceMissing;
  if (facts.skipped) return JobOutcome::CompletedWithSkips;
  return facts.files == 0 ? JobOutcome::NothingSelected : JobOutcome::Completed;
}
