#include <sys/resource.h>

#include <gtest/gtest.h>

#include "support/restore_fixtures.h"
#include "support/run_program.h"
#include "support/scratch_dir.h"

namespace {

// The largest resident size of any program this test has run so far, in KiB.
long LargestChildKib() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  return usage.ru_maxrss;
}

std::vector<orvtest::CraftedFile> EmptyFiles(int count) {
  std::vector<orvtest::CraftedFile> files;
  for (int i = 0; i < count; ++i) files.push_back({"folder\\file-" + std::to_string(i) + ".txt", ""});
  return files;
}

TEST(CliList, SeventyThousandEntriesStreamInTheMemoryOfAFew) {
  orvtest::ScratchDir dir;
  orvtest::WriteAll(dir / "small.qva", orvtest::CraftArchive(EmptyFiles(10)));
  orvtest::WriteAll(dir / "large.qva", orvtest::CraftArchive(EmptyFiles(70000)));

  const orvtest::ProgramResult small = orvtest::RunProgram({ORVANDEL_CLI_BINARY, "list", dir / "small.qva"});
  ASSERT_EQ(small.exit_status, 0) << small.err;
  const long small_kib = LargestChildKib();
  const orvtest::ProgramResult large = orvtest::RunProgram({ORVANDEL_CLI_BINARY, "list", dir / "large.qva"});
  ASSERT_EQ(large.exit_status, 0) << large.err;
  EXPECT_NE(large.out.find("folder/file-69999.txt\t0\t"), std::string::npos);
  // The index alone is about 9 MiB; a listing that held it would grow by that.
  EXPECT_LT(LargestChildKib(), small_kib + 4 * 1024);
}

}  // namespace
