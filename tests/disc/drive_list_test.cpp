// The drive list the disc job window offers, and how the command line's
// drive= picks an entry.

#include "disc/drive_list.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/disc/virtual_recorder.h"
#include "support/scratch_dir.h"

using namespace discjob;

namespace {

class DriveListTest : public testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(scratch_ / "drives");
    orvtest::WriteAll(scratch_ / "drives/writer.queue", "DVD+R 2400\n");
    setenv(plat::disc::kVirtualRecorderVariable, (scratch_ / "drives").c_str(), 1);
  }
  void TearDown() override { unsetenv(plat::disc::kVirtualRecorderVariable); }

  orvtest::ScratchDir scratch_;
};

TEST_F(DriveListTest, VirtualAndImageOnlyDrivesAreListedWithTheirIds) {
  std::vector<std::string> warnings;
  const DriveList list = BuildDriveList([&](const std::string& text) { warnings.push_back(text); });
  EXPECT_TRUE(warnings.empty());
  EXPECT_FALSE(list.last_step_failed);
  std::vector<std::string> texts;
  for (const DriveEntry& entry : list.entries)
    if (!entry.recorder_id.starts_with("/dev/")) texts.push_back(entry.text);  // real drives of this machine
  const std::vector<std::string> expected = {scratch_ / "drives/writer" + " Virtual writer", " Image CD-R 700MB",
                                             " Image DVD+R 4.7GB", " Image DVD+R DL 8.5GB",
                                             " Image BD-R 25GB", " Image BD-R DL 50GB"};
  EXPECT_EQ(texts, expected);
  const int writer = FindDriveEntry(list, scratch_ / "drives/writer" + " Virtual writer");
  ASSERT_GE(writer, 0);
  EXPECT_EQ(list.entries[static_cast<std::size_t>(writer)].recorder_id,
            "virtual:" + (scratch_ / "drives") + "/writer");
}

TEST_F(DriveListTest, CommandLineDriveIgnoresCaseAndSurroundingBlanks) {
  const DriveList list = BuildDriveList([](const std::string&) {});
  const struct {
    const char* drive;
    const char* found;  // the entry's text, or null for none
  } cases[] = {
      {" Image DVD+R 4.7GB", " Image DVD+R 4.7GB"},
      {"image dvd+r 4.7gb", " Image DVD+R 4.7GB"},
      {"Image BD-R DL 50GB  ", " Image BD-R DL 50GB"},
      {"Image DVD+R", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.drive);
    const int index = FindDriveEntry(list, c.drive);
    if (!c.found) {
      EXPECT_EQ(index, -1);
      continue;
    }
    ASSERT_GE(index, 0);
    EXPECT_EQ(list.entries[static_cast<std::size_t>(index)].text, c.found);
  }
}

// Two drives of one model, one with a disc mounted: each is named by its
// device path, whatever is mounted; the earlier names -- vendor and product,
// or the mount points before them -- still pick a drive that alone answers
// to them, and pick none, with a warning naming the drives, when both do.
TEST_F(DriveListTest, NamesAreUniqueAndEarlierNamesPickOnlyAnUnambiguousDrive) {
  const std::string twin1 = scratch_ / "drives/twin1", twin2 = scratch_ / "drives/twin2";
  orvtest::WriteAll(twin1 + ".queue", "recorder product=GH24 mount=/media/u/DISC\n");
  orvtest::WriteAll(twin2 + ".queue", "recorder product=GH24\n");
  const DriveList list = BuildDriveList([](const std::string&) {});
  const std::string ambiguous = std::string(kAmbiguousDrive) + "\"" + twin1 + " Virtual GH24\", \"" + twin2 +
                                " Virtual GH24\"";
  const struct {
    std::string drive;
    std::string found;  // the entry's text, or empty for none
    std::string warning;
  } cases[] = {
      {twin1 + " Virtual GH24", twin1 + " Virtual GH24", ""},
      {"  " + twin2 + " virtual gh24 ", twin2 + " Virtual GH24", ""},
      {"Virtual GH24", "", ambiguous},
      {"/media/u/DISC Virtual GH24", twin1 + " Virtual GH24", ""},
      {"Virtual writer", scratch_ / "drives/writer" + " Virtual writer", ""},
      {" VIRTUAL WRITER", scratch_ / "drives/writer" + " Virtual writer", ""},
      {"/media/u/OTHER Virtual GH24", "", ""},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.drive);
    std::vector<std::string> warnings;
    const int index = FindDriveEntry(list, c.drive, [&](const std::string& text) { warnings.push_back(text); });
    EXPECT_EQ(warnings, c.warning.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.warning});
    if (c.found.empty()) {
      EXPECT_EQ(index, -1);
      continue;
    }
    ASSERT_GE(index, 0);
    EXPECT_EQ(list.entries[static_cast<std::size_t>(index)].text, c.found);
  }
}

}  // namespace
