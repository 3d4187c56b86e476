#include "disc/disc_events.h"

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
    default: return "";
  }
}

void CWriteEvent::Update(DiscFormat2Data&, const DiscFormat2DataEventArgs& progress) {
  const std::uint64_t now = timing_.ticks();
  // A new disc: the time between the discs and the writing of the disc
  // before count for nothing. (A calibration step, which would mark the
  // start too, comes only with CDs.)
  if (!write_begun_) {
    write_begun_ = true;
    timing_.last_tick = now;
    timing_.accumulated_ms = 0;
  }
  // Each figure is read only when the one before could be.
  int action = -1;
  std::int32_t sectors = 0, last_written = 0, start = 0;
  std::uint32_t total_buffer = 0, used_buffer = 0;
  if (plat::SUCCEEDED(progress.get_CurrentAction(&action)) &&
      plat::SUCCEEDED(progress.get_SectorCount(&sectors)) &&
      plat::SUCCEEDED(progress.get_LastWrittenLba(&last_written)) &&
      plat::SUCCEEDED(progress.get_StartLba(&start)) &&
      plat::SUCCEEDED(progress.get_TotalSystemBuffer(&total_buffer)))
    progress.get_UsedSystemBuffer(&used_buffer);

  target_.SetBufferProgress(used_buffer, total_buffer);
  target_.SetProgress(last_written, sectors);

  if (action == kWriteActionWritingData) {
    target_.SetDiscStatusText(WriteActionText(action));
    timing_.accumulated_ms += now - timing_.last_tick;
    timing_.last_tick = now;
    const std::int64_t written = std::int64_t{last_written} - start;
    int elapsed = 0, expected = 0;
    if (written > 0) {
      elapsed = static_cast<int>(timing_.accumulated_ms / 1000);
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

void CEraseEvent::Update(DiscFormat2Erase&, std::int32_t elapsed_seconds,
                         std::int32_t expected_seconds) {
  target_.SetProgress(elapsed_seconds, expected_seconds);
  target_.SetTimes(elapsed_seconds, expected_seconds);
}
