/*
 * Turns recorder progress reports into the job window's bars, times and status text. The write
 * timing is one function-local static, so every WriteProgressDisplay built with the default shares
 * it. Each display's first report resets that timing, and only reports of the data-writing action
 * add to the accumulated time. Erase reports pass their seconds straight through.
 */
#include "disc/disc_events.h"

namespace discjob {

using namespace plat::disc;

WriteTiming& ProcessWriteTiming() {
  static WriteTiming timing;
  return timing;
}

std::string WriteActionText(int action) {
  switch (action) {
    case kWriteActionValidatingMedia: return "メディアを検査中";
    case kWriteActionFormattingMedia: return "フォーマット中";
    case kWriteActionInitializingHardware: return "ハードウェアの初期化中";
    case kWriteActionCalibratingPower: return "準備中";
    case kWriteActionWritingData: return "書き込み中";
    case kWriteActionFinalization: return "ファイナライズ中";
    case kWriteActionCompleted: return "完了";
    // Verifying and any other action give an empty text, which OnWriteProgress takes as leaving
    // the status text unchanged.
    default: return "";
  }
}

void WriteProgressDisplay::OnWriteProgress(const WriteProgress& progress) {
  const std::uint64_t now = timing_.ticks();
  // A new disc: the time between the discs and the writing of the disc
  // before count for nothing. (A calibration step, which would mark the
  // start too, comes only with CDs.)
  if (!write_begun_) {
    write_begun_ = true;
    timing_.last_tick = now;
    timing_.accumulated_ms = 0;
  }
  const int action = progress.action;
  const std::int32_t sectors = progress.sector_count, last_written = progress.last_written_lba;

  target_.SetBufferProgress(progress.used_buffer, progress.total_buffer);
  target_.SetProgress(last_written, sectors);

  if (action == kWriteActionWritingData) {
    target_.SetDiscStatusText(WriteActionText(action));
    // Only the time between two writing reports is added; time spent in other actions is dropped
    // because last_tick is reset below.
    timing_.accumulated_ms += now - timing_.last_tick;
    timing_.last_tick = now;
    const std::int64_t written = std::int64_t{last_written} - progress.start_lba;
    int elapsed = 0, expected = 0;
    // Before any sector is written both times stay 0, which also keeps the division from dividing
    // by zero.
    if (written > 0) {
      elapsed = static_cast<int>(timing_.accumulated_ms / 1000);
      // Time so far per sector times all sectors: 30,000 ms for 15,000 written of 60,000 gives
      // 30000 / 15000 * 60000 / 1000 = 120 seconds expected.
      expected = static_cast<int>(static_cast<double>(timing_.accumulated_ms) /
                                  static_cast<double>(written) * sectors / 1000.0);
    }
    target_.SetTimes(elapsed, expected);
    return;
  }
  timing_.last_tick = now;
  target_.SetTimes(0, 0);
  if (const std::string text = WriteActionText(action); !text.empty()) target_.SetDiscStatusText(text);
}

void EraseProgressDisplay::Report(std::int32_t elapsed_seconds, std::int32_t expected_seconds) {
  target_.SetProgress(elapsed_seconds, expected_seconds);
  target_.SetTimes(elapsed_seconds, expected_seconds);
}

}  // namespace discjob
