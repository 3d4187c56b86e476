// The write and erase events as the disc window shows them: disc bar,
// buffer bar, times from the accumulated writing time, disc status texts.

#include "disc/disc_events.h"

#include <gtest/gtest.h>

#include <memory>

using namespace discjob;

namespace {

using plat::disc::WriteProgress;

struct Recorded : DiscProgressTarget {
  void SetProgress(int position, int range) override { progress = {position, range}; }
  void SetTimes(int elapsed, int expected) override { times = {elapsed, expected}; }
  void SetBufferProgress(std::int64_t used, std::int64_t total) override { buffer = {used, total}; }
  void SetDiscStatusText(const std::string& text) override { status = text; }
  std::pair<int, int> progress{-9, -9}, times{-9, -9};
  std::pair<std::int64_t, std::int64_t> buffer{-9, -9};
  std::string status = "-";
};

TEST(WriteProgressDisplay, TimesComeFromTheWritingTimeAloneAndRestartPerDisc) {
  std::uint64_t now = 0;
  WriteTiming timing;
  timing.ticks = [&] { return now; };
  Recorded window;
  auto events = std::make_unique<WriteProgressDisplay>(window, timing);

  const struct {
    std::uint64_t tick;
    int action;
    std::int32_t last_written;
    std::pair<int, int> times;
    const char* status;
    bool next_disc = false;  // another disc's write begins: a new WriteProgressDisplay
  } steps[] = {
      {500, 2, 0, {0, 0}, "ハードウェアの初期化中"},
      {1000, 3, 0, {0, 0}, "準備中"},
      {3000, 4, 0, {0, 0}, "書き込み中"},      // 2 s of writing, no sector yet
      {5000, 4, 100, {4, 40}, "書き込み中"},   // 4 s for 100 of 1000 sectors
      {6000, 4, 250, {5, 20}, "書き込み中"},
      {9000, 7, 1000, {0, 0}, "書き込み中"},   // verifying keeps the text
      {9500, 5, 1000, {0, 0}, "ファイナライズ中"},
      {9600, 6, 1000, {0, 0}, "完了"},
      // The next disc (a DVD: no calibration) counts its own writing
      // alone, not the pause between the discs.
      {60000, 0, 0, {0, 0}, "メディアを検査中", true},
      {61000, 4, 50, {1, 20}, "書き込み中"},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(testing::Message() << "tick " << step.tick);
    now = step.tick;
    if (step.next_disc) events = std::make_unique<WriteProgressDisplay>(window, timing);
    events->OnWriteProgress(WriteProgress{step.action, 1000, step.last_written, 0, 4096, 1024});
    EXPECT_EQ(window.times, step.times);
    EXPECT_EQ(window.status, step.status);
    EXPECT_EQ(window.progress, std::make_pair(static_cast<int>(step.last_written), 1000));
    EXPECT_EQ(window.buffer, std::make_pair(std::int64_t{1024}, std::int64_t{4096}));
  }
}

TEST(EraseProgressDisplay, ShowsElapsedOfExpectedOnTheDiscBarAndAsTimes) {
  Recorded window;
  EraseProgressDisplay events(window);
  events.Report(3, 8);
  EXPECT_EQ(window.progress, std::make_pair(3, 8));
  EXPECT_EQ(window.times, std::make_pair(3, 8));
  EXPECT_EQ(window.status, "-");
}

}  // namespace
