// orvandel-cli drives on the virtual recorder: one line per drive list
// entry, its text first (the value of drive=), then the medium inside.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "support/run_program.h"
#include "support/scratch_dir.h"

namespace {

TEST(CliDrives, ListsEveryDriveWithTheMediumInside) {
  orvtest::ScratchDir dir;
  std::filesystem::create_directories(dir / "drives");
  orvtest::WriteAll(dir / "drives/a.queue", "DVD-RW 2400 written\n");
  orvtest::WriteAll(dir / "drives/b.queue", "");
  setenv("ORVANDEL_VIRTUAL_RECORDER", (dir / "drives").c_str(), 1);
  const orvtest::ProgramResult result = orvtest::RunProgram({ORVANDEL_CLI_BINARY, "drives"});
  unsetenv("ORVANDEL_VIRTUAL_RECORDER");

  EXPECT_EQ(result.exit_status, 0) << result.err;
  std::vector<std::string> lines;
  std::istringstream out(result.out);
  for (std::string line; std::getline(out, line);)
    if (line.starts_with(" Virtual") || line.starts_with(" Image")) lines.push_back(line);  // not this machine's own drives
  const std::vector<std::string> expected = {
      " Virtual a\tDVD-RW\tnot blank\t0",
      " Virtual b\t-\tno medium\t0",
      " Image CD-R 700MB\tCD-R\tblank\t359849",
      " Image DVD+R 4.7GB\tDVD+R\tblank\t2295104",
      " Image DVD+R DL 8.5GB\tDVD+R DL\tblank\t4173824",
      " Image BD-R 25GB\tBD-R\tblank\t12219392",
      " Image BD-R DL 50GB\tBD-R\tblank\t24438784",
  };
  EXPECT_EQ(lines, expected);
  EXPECT_EQ(orvtest::RunProgram({ORVANDEL_CLI_BINARY, "drives", "extra"}).exit_status, 2);
}

}  // namespace
