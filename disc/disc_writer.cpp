#include "disc/disc_writer.h"

#include <cstdio>
#include <set>
#include <string>

#include "disc/burn_backup_context.h"
#include "disc/disc_job_host.h"
#include "disc/disc_media.h"
#include "disc/image_files.h"
#include "engine/job_window.h"
#include "engine/log/backup_log.h"
#include "platform/disc/disc_results.h"
#include "platform/fs/file_info.h"
#include "platform/text/number_text.h"
#include "tasks/backup_task.h"

namespace discjob {

using namespace plat::disc;
using plat::ComPtr;
using plat::E_FAIL;
using plat::FAILED;
using plat::HRESULT;
using plat::S_OK;
using plat::imaging::FinishedImage;
using plat::imaging::UdfImage;

namespace {

constexpr const char* kWriteInterrupted =
    "書き込みが中断されました。\r\n\r\n"
    "中止：バックアップを中止する。\r\n"
    "再試行：このディスクのバックアップを再試行する。\r\n"
    "無視：次のディスクのバックアップに進む。";

// Logs the image's figures and finishes it; a failure is reported.
HRESULT MakeResultImage(DiscJobHost& host, BurnBackupContext& context, UdfImage& image,
                        FinishedImage* result) {
  LogLine(context.log, "Free Blocks: %d", image.FreeMediaBlocks());
  LogLine(context.log, "Used Blocks: %d", image.UsedBlocks());
  LogLine(context.log, "Directory Count: %d", image.FolderCount());
  LogLine(context.log, "File Count: %d", image.FileCount());
  const HRESULT hr = image.Finish(result);
  if (FAILED(hr)) return host.Report(hr, kSiteResultImage, "IFileSystemImage::CreateResultImage()");
  LogLine(context.log, "Block Size: %d", result->BlockSize());
  LogLine(context.log, "Total Blocks: %d", result->TotalBlocks());
  LogLine(context.log, "Total Size: %s Bytes",
          plat::GroupedDigits(static_cast<std::int64_t>(result->TotalBlocks()) * result->BlockSize()).c_str());
  return S_OK;
}

HRESULT GetImageStream(DiscJobHost& host, BurnBackupContext& context, const FinishedImage& result,
                       ComPtr<plat::IStream>* stream) {
  *stream = result.Stream();
  plat::STATSTG stat;
  const HRESULT hr = (*stream)->Stat(&stat, plat::STATFLAG_NONAME);
  if (FAILED(hr)) return host.Report(hr, kSiteImageStream, "IStream::Stat()");
  LogLine(context.log, "Stream Size: %s Bytes",
          plat::GroupedDigits(static_cast<std::int64_t>(stat.cbSize)).c_str());
  return S_OK;
}

// The image file of the current disc: named from the command line's image
// folder, or chosen in the save dialog. A failure of the image itself
// (`so_far`) skips the save.
HRESULT SaveImageFile(DiscJobHost& host, BurnBackupContext& context, plat::IStream* stream,
                      HRESULT so_far) {
  host.SetDiscStatusText("イメージファイルを生成中");
  std::string path;
  if (!context.image_folder.empty()) {
    path = IsoImagePath(context.image_folder, context.task->Name, context.run_stamp, context.disc_number);
  } else {
    path = ProposedIsoName(context.task->Name, context.disc_number);
    const SaveFileRequest request{
        "iso",
        "ディスクイメージファイルの保存",
        {{"すべてのファイル", "*.*"}, {"ディスクイメージファイル", "*.iso"}},
    };
    if (!host.AskImagePath(request, path)) {
      host.Ask({"操作はキャンセルされました。", Buttons::Ok, Icon::Warning});
      return E_FAIL;
    }
  }
  if (FAILED(so_far)) return so_far;
  // Reported even though the abort / retry / ignore question follows: an
  // unattended run has no question, and the reason (a full or read-only
  // folder) must reach the terminal and the log.
  const HRESULT saved = SaveImageStream(stream, path);
  if (FAILED(saved)) host.Report(saved, kSiteImageSave, path);
  return saved;
}

// Writes the stream with the drive held; Cancel can stop the write.
HRESULT WriteHeld(DiscJobHost& host, BurnBackupContext& context, plat::IStream* stream) {
  Recorder& recorder = *context.recorder;
  HRESULT hr = recorder.HoldExclusively();
  if (FAILED(hr)) return host.Report(hr, kSiteWriteAccess, "IDiscRecorder2::AcquireExclusiveAccess()");
  LogLine(context.log, "Lock Device");
  LogLine(context.log, "Start Write()");
  host.SetActiveWriter(context.data_writer.get());
  hr = context.data_writer->Write(stream);
  host.SetActiveWriter(nullptr);
  if (hr == DISC_E_CANCELLED)
    host.Ask({"処理はキャンセルされました。", Buttons::Ok, Icon::Warning});
  else if (FAILED(hr))
    host.Report(hr, kSiteWrite, "IDiscFormat2Data::Write()");
  const HRESULT released = recorder.ReleaseExclusive();
  if (FAILED(released))
    hr = host.Report(released, kSiteWriteRelease, "IDiscRecorder2::ReleaseExclusiveAccess()");
  LogLine(context.log, "Unlock Device");
  return hr;
}

HRESULT WriteToMedium(DiscJobHost& host, BurnBackupContext& context, WriteProgressDisplay& events,
                      plat::IStream* stream) {
  DataWriter& writer = *context.data_writer;
  const HRESULT level = writer.SetVerificationLevel(context.verification_level);
  if (FAILED(level))
    return host.Report(level, kSiteVerification, "IBurnVerification::put_BurnVerificationLevel()");
  writer.SetProgressReceiver(&events);
  host.EnableCancel(true);
  const HRESULT hr = WriteHeld(host, context, stream);
  host.EnableCancel(false);
  writer.SetProgressReceiver(nullptr);
  return hr;
}

// The disc is done: its sources are backed up (counted, and their marks
// cleared when the run asks for it), or, for an ignored disc, listed as
// skipped. A source that was skipped after all (its placement undone)
// keeps its mark; one that could not be read when the disc was written
// (gone, denied, changed since it was placed: its data there is zeros) is
// listed with the read's code.
void SettleSources(BurnBackupContext& context, std::size_t slot, bool ignored) {
  std::set<std::string> skipped;
  for (const SkippedEntry& entry : context.skipped) skipped.insert(entry.path);
  context.placed_sources.ForEachOnSlot(slot, [&](std::string_view view, const PlacedSource& placed) {
    const std::string source_path(view);
    const plat::DWORD unread = placed.unstaged_data ? placed.unstaged_data->ReadFailure() : 0;
    if (ignored || unread) {
      const plat::DWORD code = ignored ? kSkipIgnoredDisc : unread;
      context.skipped.push_back({source_path, code});
      LogSkippedFile(context.log, code, source_path);
    } else if (!skipped.contains(source_path)) {
      ++context.files_on_discs;
      context.bytes_on_discs += static_cast<std::int64_t>(placed.size);
      if (context.reset_archive)
        plat::fs::ClearArchiveAttributeAsRead(source_path, placed.size, placed.last_write_time);
    }
  });
}

// The disc failed with `hr` and the run ends with it. A cancelled write
// that ends the run (Abort, or no question in an unattended run) cancels it.
HRESULT EndRunAt(BurnBackupContext& context, HRESULT hr) {
  if (hr == DISC_E_CANCELLED) context.cancel = true;
  return hr;
}

// Produces the current slot's disc until it is done or the run ends:
// S_OK written, S_FALSE ignored, a failure ends the run. A failure shown on
// the way is settled by what became of the disc: written after a Retry, or
// left out with Ignore (its files then listed as skipped), it does not fail
// the run. A cancel of the run ends it without a question.
HRESULT ProduceDisc(DiscJobHost& host, BurnBackupContext& context) {
  const bool failure_shown_before = context.fatal_reported;
  for (;;) {
    HRESULT hr = CreateImage(host, context);
    if (!FAILED(hr)) hr = BurnImage(host, context);
    if (!FAILED(hr)) {
      context.fatal_reported = failure_shown_before;
      return S_OK;
    }
    if (context.cancel.load()) return hr;
    if (context.unattended) return EndRunAt(context, hr);
    const Answer answer = host.Ask({kWriteInterrupted, Buttons::AbortRetryIgnore, Icon::Question});
    if (answer == Answer::Ignore) {
      context.fatal_reported = failure_shown_before;
      context.disc_left_out = true;
      return plat::S_FALSE;
    }
    if (answer != Answer::Retry) return EndRunAt(context, hr);
  }
}

}  // namespace

HRESULT WriteSlots(DiscJobHost& host, BurnBackupContext& context) {
  if (!context.layout) return E_FAIL;  // no disc was ever prepared
  std::vector<DiscSlot>& slots = context.layout->Slots();
  context.disc_count = context.layout->SlotsHoldingFiles();
  context.disc_number = 0;
  for (std::size_t index = 0; index < slots.size(); ++index) {
    if (!slots[index].holds_files) continue;
    ++context.disc_number;
    char disc_text[64];
    std::snprintf(disc_text, sizeof disc_text, "%d枚中、%d枚目", context.disc_count, context.disc_number);
    host.SetDiscText(disc_text);
    context.current_slot = index;
    const HRESULT hr = ProduceDisc(host, context);
    if (FAILED(hr)) return hr;
    SettleSources(context, index, hr == plat::S_FALSE);
    slots[index].written = true;
    slots[index].image.reset();
  }
  return S_OK;
}

HRESULT BurnImage(DiscJobHost& host, BurnBackupContext& context) {
  LogLine(context.log, "Start BurnImage()");
  host.SetStatusText(context.placed_bytes == 0 ? "-" : tasks::FormatSize(context.placed_bytes) + " を処理中です...");
  host.SetDiscStatusText("書き込み準備中");
  WriteProgressDisplay events(host);

  FinishedImage result;
  ComPtr<plat::IStream> stream;
  HRESULT hr = MakeResultImage(host, context, *context.layout->Slots()[context.current_slot].image, &result);
  if (!FAILED(hr)) hr = GetImageStream(host, context, result, &stream);

  if (context.create_image) {
    hr = SaveImageFile(host, context, stream.Get(), hr);
  } else {
    if (!FAILED(hr)) hr = WriteToMedium(host, context, events, stream.Get());
    // The medium leaves the drive whatever happened: the next disc, or a
    // retry, needs another.
    const HRESULT ejected = context.recorder->Eject();
    if (FAILED(ejected)) host.Report(ejected, kSiteEject, "IDiscRecorder2::EjectMedia()");
  }

  host.SetDiscStatusText("後処理中");
  stream.Reset();
  context.ReleaseDiscObjects();
  host.SetDiscStatusText("-");
  host.SetProgress(0, 0);
  host.SetTimes(0, 0);
  host.RefreshLabels();
  return hr;
}

}  // namespace discjob
