// orvandel-cli drives on the virtual recorder: one line per drive list
// entry, its name first (the value of drive=), then the medium inside; and
// the name so listed given to a later headless run, as a crontab line
// does: it names the same drive whatever the desktop has mounted since, and
// two drives of one model apart.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>

#include "platform/support/udf_readback.h"
#include "support/run_program.h"
#include "support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;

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
    if (line.find(" Virtual ") != std::string::npos || line.starts_with(" Image"))
      lines.push_back(line);  // not this machine's own drives
  const std::vector<std::string> expected = {
      dir / "drives/a" + " Virtual a\tDVD-RW\tnot blank\t0",
      dir / "drives/b" + " Virtual b\t-\tno medium\t0",
      " Image CD-R 700MB\tCD-R\tblank\t359849",
      " Image DVD+R 4.7GB\tDVD+R\tblank\t2295104",
      " Image DVD+R DL 8.5GB\tDVD+R DL\tblank\t4173824",
      " Image BD-R 25GB\tBD-R\tblank\t12219392",
      " Image BD-R DL 50GB\tBD-R\tblank\t24438784",
  };
  EXPECT_EQ(lines, expected);
  EXPECT_EQ(orvtest::RunProgram({ORVANDEL_CLI_BINARY, "drives", "extra"}).exit_status, 2);
}

// Virtual recorders in a scratch folder and a media task "T" over one small
// file, run headless with the names orvandel-cli lists.
class DriveNameE2e : public testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(drives_);
    setenv("ORVANDEL_VIRTUAL_RECORDER", drives_.c_str(), 1);
    orvtest::WriteAll(dir_ / "src/a.txt", "alpha");
    orvtest::WriteAll(dir_ / "home/Task/T.task",
                      "[Task]\nName=T\nSource=" + dir_ / "src" +
                          "\nType=0\nEncryption=0\n[Exclude]\nFileAttributes=00000000\n"
                          "[Include]\nFileAttributes=ffffffff\n[Options]\n");
  }
  void TearDown() override { unsetenv("ORVANDEL_VIRTUAL_RECORDER"); }

  // The name orvandel-cli drives gives the virtual recorder `recorder`.
  std::string ListedName(const std::string& recorder) const {
    const orvtest::ProgramResult result = orvtest::RunProgram({ORVANDEL_CLI_BINARY, "drives"});
    EXPECT_EQ(result.exit_status, 0) << result.err;
    std::istringstream out(result.out);
    for (std::string line; std::getline(out, line);)
      if (line.starts_with(drives_ + "/" + recorder + " ")) return line.substr(0, line.find('\t'));
    ADD_FAILURE() << recorder << " is not listed:\n" << result.out;
    return "";
  }

  static orvtest::ProgramResult Run(const std::string& drive) {
    return orvtest::RunProgram({ORVANDEL_BINARY, "/r", "task=T", "drive=" + drive, "confirm=off"});
  }

  // The files libudfread reads from the N-th disc ejected by `recorder`.
  std::map<std::string, std::string> Disc(const std::string& recorder, int n) const {
    const std::string medium = orvtest::ReadAll(drives_ + "/" + recorder + ".ejected." + std::to_string(n));
    const std::string image = dir_ / "disc.iso";
    orvtest::WriteAll(image, medium.size() > 2048 ? medium.substr(2048) : "");
    std::map<std::string, std::string> files;
    for (const auto& [path, entry] : orvtest::udf::ReadWithUdfread(image, true))
      if (!entry.directory) files[path] = entry.content;
    return files;
  }

  orvtest::ScratchDir dir_;
  const std::string drives_ = dir_ / "drives";
  const std::map<std::string, std::string> written_ = {{"/T/src/a.txt", "alpha"}};
};

// The desktop mounts a written disc, or unmounts one, between the listing
// and the run: the listed name still names the drive.
TEST_F(DriveNameE2e, AListedNameKeepsNamingTheDriveWhateverIsMounted) {
  const struct {
    const char* name;
    const char* when_listed;  // the recorder line, giving its mount points
    const char* when_run;
  } cases[] = {
      {"mounted after the listing", "recorder\n", "recorder mount=/media/u/BACKUP\n"},
      {"unmounted after the listing", "recorder mount=/media/u/BACKUP\n", "recorder\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(drives_);
    fs::create_directories(drives_);
    orvtest::WriteAll(drives_ + "/d.queue", std::string(c.when_listed) + "DVD+R 2600\n");
    const std::string name = ListedName("d");
    // The listing's look put the medium in the tray; only the mounts change.
    orvtest::WriteAll(drives_ + "/d.queue", c.when_run);
    const orvtest::ProgramResult run = Run(name);
    EXPECT_EQ(run.exit_status, 0) << run.out << run.err;
    EXPECT_EQ(Disc("d", 1), written_);
  }
}

// Two recorders of one vendor and product: each has a name of its own, and
// the vendor and product alone, naming both, are refused with the names to
// choose from.
TEST_F(DriveNameE2e, TwoDrivesOfOneModelAreToldApart) {
  for (const char* recorder : {"a", "b"})
    orvtest::WriteAll(drives_ + "/" + recorder + ".queue", "recorder product=GH24\nDVD+R 2600\nDVD+R 2600\n");
  const std::string a = ListedName("a"), b = ListedName("b");
  EXPECT_EQ(a, drives_ + "/a Virtual GH24");
  EXPECT_EQ(b, drives_ + "/b Virtual GH24");

  const orvtest::ProgramResult run = Run(b);
  EXPECT_EQ(run.exit_status, 0) << run.out << run.err;
  EXPECT_EQ(Disc("b", 1), written_);
  EXPECT_FALSE(fs::exists(drives_ + "/a.ejected.1"));

  const orvtest::ProgramResult refused = Run("Virtual GH24");
  EXPECT_NE(refused.exit_status, 0);
  const std::string output = refused.out + refused.err;
  EXPECT_NE(output.find("ドライブ名が複数のドライブに一致します"), std::string::npos) << output;
  EXPECT_NE(output.find("\"" + a + "\", \"" + b + "\""), std::string::npos) << output;
  EXPECT_NE(output.find("ドライブを選択してください。"), std::string::npos) << output;
  EXPECT_FALSE(fs::exists(drives_ + "/a.ejected.1"));
  EXPECT_FALSE(fs::exists(drives_ + "/b.ejected.2"));
}

}  // namespace
