// Bringing a usable medium into the drive: the media loop's questions, its
// waits, erasing, and the template image of the first disc.

#include "disc/disc_media.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "disc/disc_images.h"
#include "platform/disc/disc_results.h"
#include "platform/disc/image_only_recorder.h"
#include "support/disc_run_fixture.h"

using namespace discjob;

namespace orvtest {
namespace {

using namespace plat::disc;
using plat::S_OK;

constexpr const char* kInsert = "warning/ok-cancel メディアを挿入してください。";
// Yes erases, No keeps the medium as it is, Cancel ejects it.
constexpr const char* kErase = "warning/yes-no-cancel メディアの内容を消去しますか？";
// The same for a medium that cannot be kept: OK erases, Cancel ejects.
constexpr const char* kEraseOrCancel = "warning/ok-cancel メディアの内容を消去しますか？";
constexpr const char* kBlankOrRewritable = "warning/ok-cancel 空のメディアか書き換え可能なメディアを挿入してください。";
constexpr const char* kCannotErase = "warning/ok 現在のメディアは消去できません。";
constexpr const char* kInsertDvdR = "warning/ok-cancel DVD-Rを挿入してください。";

using DiscMediaTest = DiscRunTest;

struct MediaCase {
  const char* name;
  const char* queue;
  std::vector<Answer> answers;
  plat::HRESULT result;
  std::vector<std::string> boxes;
  int ejected = 0;         // by this disc's CreateImage
  const char* tray = "";   // a line the tray's medium header holds afterwards
  bool later_disc = false; // a first DVD-R disc was prepared before
  bool unattended = false;
  bool create_image = false;
};

TEST_F(DiscMediaTest, MediaLoopAsksWaitsErasesAndEjectsAsTheMediumRequires) {
  const MediaCase cases[] = {
      {"empty tray, then a medium", "empty\nDVD-R 2400\n", {Answer::Ok}, S_OK, {kInsert}, 0, "blank=1"},
      {"empty tray, Cancel", "", {Answer::Cancel}, DISC_E_NO_MEDIUM, {kInsert}},
      {"becoming ready and busy: waited for without a question", "DVD-R 2400 ready=2 busy=2\n", {}, S_OK, {}, 0, "blank=1"},
      {"written DVD+RW, Yes erases", "DVD+RW 2400 written\n", {Answer::Yes}, S_OK, {kErase}, 0, "blank=1"},
      {"written DVD+RW, No uses it as it is", "DVD+RW 2400 written\n", {Answer::No}, S_OK, {kErase}, 0, "blank=0"},
      {"written DVD-RW in restricted overwrite, No uses it as it is",
       "DVD-RW 2400 written restricted-overwrite\n", {Answer::No}, S_OK, {kErase}, 0, "blank=0"},
      {"written BD-RE, Cancel ejects", "BD-RE 9000 written\n", {Answer::Cancel}, DISC_E_NO_MEDIUM, {kErase}, 1},
      // A written DVD-RW or CD-RW takes no disc until erased: no "No" to choose.
      {"written DVD-RW, OK erases", "DVD-RW 2400 written\n", {Answer::Ok}, S_OK, {kEraseOrCancel}, 0, "blank=1"},
      {"written CD-RW, Cancel ejects", "CD-RW 2400 written\n", {Answer::Cancel}, DISC_E_NO_MEDIUM, {kEraseOrCancel},
       1},
      {"unattended run erases without a question", "DVD+RW 2400 written\n", {}, S_OK, {}, 0, "blank=1", false, true},
      {"written write-once medium is never offered for erasing", "DVD-R 2400 written\n",
       {Answer::Ok, Answer::Cancel}, DISC_E_NO_MEDIUM, {kBlankOrRewritable, kBlankOrRewritable}, 0, "blank=0"},
      {"medium that cannot be erased is ejected and another asked for",
       "DVD-RW 2400 written cannot-erase\nDVD-R 2400\n", {Answer::Ok}, S_OK, {kEraseOrCancel, kCannotErase}, 1,
       "type=DVD-R"},
      {"image mode takes a written medium as it is", "DVD-R 2400 written\n", {}, S_OK, {}, 0, "blank=0",
       false, false, true},
      {"later disc of another type is ejected and the first type asked for", "DVD+R 2400\nDVD-R 2400\n",
       {Answer::Ok}, S_OK, {kInsertDvdR}, 1, "type=DVD-R", true},
      {"later disc of another type, Cancel", "DVD+R 2400\n", {Answer::Cancel}, plat::E_FAIL, {kInsertDvdR}, 1, "",
       true},
      {"later disc: a written medium of the first type is judged as on the first disc", "DVD-R 2400 written\n",
       {Answer::Cancel}, DISC_E_NO_MEDIUM, {kBlankOrRewritable}, 0, "", true},
  };
  for (const MediaCase& c : cases) {
    SCOPED_TRACE(c.name);
    BurnBackupContext fresh;
    fresh.recorder_id = context.recorder_id;
    fresh.working_folder = context.working_folder;
    fresh.unattended = c.unattended;
    fresh.create_image = c.create_image;
    std::filesystem::remove_all(drives);
    std::filesystem::create_directories(drives);
    int ejected_before = 0;
    if (c.later_disc) {
      Queue(std::string("DVD-R 2400\n") + c.queue);
      ScriptedDiscHost first;
      ASSERT_EQ(CreateImage(first, fresh), S_OK);
      ASSERT_EQ(fresh.recorder->Eject(), S_OK);
      ejected_before = 1;
    } else {
      Queue(c.queue);
    }

    ScriptedDiscHost host(c.answers);
    EXPECT_EQ(CreateImage(host, fresh), c.result);
    EXPECT_EQ(host.boxes, c.boxes);
    EXPECT_TRUE(host.reports.empty()) << host.reports.front().detail;
    EXPECT_EQ(EjectedCount() - ejected_before, c.ejected);
    if (*c.tray) {
      EXPECT_NE(TrayHeader().find(std::string("\n") + c.tray + "\n"), std::string::npos) << TrayHeader();
    }
    if (c.result == S_OK) {
      ASSERT_TRUE(fresh.template_image && fresh.layout);
      EXPECT_EQ(fresh.layout->Slots().size(), 1u);
      EXPECT_TRUE(fresh.data_writer && fresh.recorder);
    }
  }
}

// Neither drive has a tray to settle: the loop looks at once, and waits
// only while the drive itself says it is not ready.
TEST_F(DiscMediaTest, MediaLoopWaitsOnlyWhileTheDriveIsNotReady) {
  const struct {
    const char* name;
    std::string recorder_id;  // empty: the virtual drive
    const char* queue;
    int pauses;
  } cases[] = {
      {"virtual drive with a blank medium", "", "DVD-R 2400\n", 0},
      {"virtual drive becoming ready, then busy", "", "DVD-R 2400 ready=2 busy=1\n", 3},
      {"image-only drive", ImageOnlyRecorderIds().front(), "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(drives);
    std::filesystem::create_directories(drives);
    Queue(c.queue);
    BurnBackupContext fresh;
    fresh.recorder_id = c.recorder_id.empty() ? context.recorder_id : c.recorder_id;
    fresh.working_folder = context.working_folder;
    fresh.create_image = true;
    ScriptedDiscHost host;
    ASSERT_EQ(CreateImage(host, fresh), S_OK);
    EXPECT_EQ(host.pauses, c.pauses);
  }
}

TEST_F(DiscMediaTest, FirstDiscFixesTheRunsMediaTypeAndCapacity) {
  // An image run's medium only gives the capacity: a written one gives its whole size.
  Queue("DVD-R 2400 written\n");
  context.create_image = true;
  ScriptedDiscHost host;
  ASSERT_EQ(CreateImage(host, context), S_OK);
  EXPECT_EQ(context.first_media_type, MediaTypeFromName("DVD-R"));
  EXPECT_EQ(context.media_type_name, "DVD-R");
  const std::int32_t limit = context.template_image->FreeMediaBlocks();
  EXPECT_EQ(limit, 2400 - kCapacityReserveBlocks);
  const std::int32_t revision = context.template_image->UdfRevision();
  EXPECT_EQ(revision, 0x201);
  for (const char* line : {"Start CreateImage()", "Free Sectors On Media: 0", "Total Sectors On Media: 2400",
                           "Supported Write Speed:"})
    EXPECT_TRUE(Logged(line)) << line;
  // The job asks for the drive's fastest speed and logs the speed the drive
  // settled on: the fastest it supports, never the request's marker.
  const std::vector<std::string> lines = LogLines();
  const auto supported = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
    return line.ends_with("Supported Write Speed:");
  });
  ASSERT_LT(std::distance(lines.begin(), supported) + 1, std::ssize(lines));
  const std::string fastest = supported[1].substr(supported[1].find_last_of('\t') + 1);
  EXPECT_TRUE(Logged("Requested Write Speed: " + fastest)) << fastest;
  for (const std::string& line : lines) EXPECT_EQ(line.find("2147483647"), std::string::npos) << line;

  // The next disc keeps the template and its slots.
  const auto* template_image = context.template_image.get();
  ASSERT_EQ(CreateImage(host, context), S_OK);
  EXPECT_EQ(context.template_image.get(), template_image);
  EXPECT_EQ(context.layout->Slots().size(), 1u);
}

TEST_F(DiscMediaTest, FailuresAreReportedAtTheirSite) {
  struct {
    const char* name;
    const char* queue;
    const char* recorder;  // "" for the fixture's
    int site;
    std::vector<std::string> boxes;
  } cases[] = {
      {"unknown recorder", "DVD-R 2400\n", "virtual:/no/such/folder/drive0", kSiteCreateRecorder, {}},
      {"recorder that cannot write", "recorder cannot-write\nDVD-R 2400\n", "", kSiteMediaStatus,
       {"warning/ok 指定されたドライブは書き込みがサポートされていません。"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BurnBackupContext fresh;
    fresh.recorder_id = *c.recorder ? c.recorder : context.recorder_id;
    fresh.working_folder = context.working_folder;
    Queue(c.queue);
    ScriptedDiscHost host;
    const plat::HRESULT result = CreateImage(host, fresh);
    EXPECT_TRUE(plat::FAILED(result));
    ASSERT_EQ(host.reports.size(), 1u);
    EXPECT_EQ(host.reports[0].site, c.site);
    EXPECT_EQ(host.reports[0].code, result);
    EXPECT_EQ(host.boxes, c.boxes);
    EXPECT_FALSE(fresh.template_image);
  }
}

}  // namespace
}  // namespace orvtest
