#include "disc/disc_media.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "disc/burn_backup_context.h"
#include "disc/disc_images.h"
#include "disc/disc_job_host.h"
#include "engine/job_window.h"
#include "engine/log/backup_log.h"
#include "platform/disc/disc_results.h"

namespace discjob {

using namespace plat::disc;
using plat::E_FAIL;
using plat::FAILED;
using plat::HRESULT;
using plat::S_OK;

namespace {

constexpr std::chrono::milliseconds kMediaLookPause{1000};
// The low 32 bits of an object's address, 0 for none: tells the log which
// objects a disc was given.
template <class Object>
unsigned LogId(const std::unique_ptr<Object>& object) {
  return static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(object.get()) & 0xFFFFFFFFu);
}

// The disc objects of one disc, made anew; the first that cannot be made
// is reported and its code returned.
HRESULT MakeDiscObjects(DiscJobHost& host, BurnBackupContext& context) {
  context.ReleaseDiscObjects();
  context.recorder_list = std::make_unique<RecorderList>();
  auto recorder = std::make_unique<Recorder>();
  const HRESULT opened = recorder->Open(context.recorder_id);
  if (!FAILED(opened)) {
    context.recorder = std::move(recorder);
    context.data_writer = std::make_unique<DataWriter>();
  }
  LogLine(context.log, "MsftDiscMaster2=%08X", LogId(context.recorder_list));
  LogLine(context.log, "MsftDiscRecorder2=%08X", LogId(context.recorder));
  LogLine(context.log, "MsftDiscFormat2Data=%08X", LogId(context.data_writer));
  if (FAILED(opened))
    return host.Report(opened, kSiteCreateRecorder, "IDiscRecorder2::InitializeDiscRecorder()");
  return S_OK;
}

// Gives the recorder to the data writer. A drive that cannot take it is
// told or reported here; the media loop then fails on its first look.
void ConnectRecorder(DiscJobHost& host, BurnBackupContext& context) {
  const HRESULT put = context.data_writer->SetRecorder(*context.recorder);
  if (put == DISC_E_RECORDER_CANNOT_WRITE)
    host.Ask(
        {"指定されたドライブは書き込みがサポートされていません。", Buttons::Ok, Icon::Warning});
  else if (FAILED(put))
    host.Report(put, kSitePutRecorder, "IDiscFormat2Data::put_Recorder()");
}

enum class Look { kUsable, kAgain, kEnd };

struct LookResult {
  Look next = Look::kAgain;
  HRESULT result = S_OK;
};

LookResult Again() { return {Look::kAgain, S_OK}; }
LookResult Usable() { return {Look::kUsable, S_OK}; }
LookResult End(HRESULT result) { return {Look::kEnd, result}; }

// A non-blank medium that can be erased: erased at once when the run is
// unattended, else as the user answers. Keeping it as it is ("No") is
// offered only where the drive writes over what it holds; any other
// written medium takes no disc until erased.
LookResult OfferErase(DiscJobHost& host, BurnBackupContext& context, bool overwritable) {
  if (!context.unattended) {
    const Answer answer =
        host.Ask({"メディアの内容を消去しますか？",
                  overwritable ? Buttons::YesNoCancel : Buttons::OkCancel, Icon::Warning});
    if (answer == Answer::No && overwritable) return Usable();
    if (answer != Answer::Yes && answer != Answer::Ok) {
      context.recorder->Eject();
      return End(DISC_E_NO_MEDIUM);
    }
  }
  // A failed erase has ejected the medium: ask for another.
  return FAILED(EraseDisc(host, context)) ? Again() : Usable();
}

// The type of a medium of a later disc must be the first disc's: its image
// was laid out for that capacity. A blank medium is checked as well, or a
// smaller one would only fail at the write.
LookResult CheckLaterDiscType(DiscJobHost& host, BurnBackupContext& context, int type) {
  if (type == context.first_media_type) return Usable();
  context.recorder->Eject();
  const Answer answer = host.Ask(
      {context.media_type_name + "を挿入してください。", Buttons::OkCancel, Icon::Warning});
  return answer == Answer::Ok ? Again() : End(E_FAIL);
}

// A medium that is there, not blank, and of a type this disc may have. One
// the drive writes in place is offered whatever its type (a "stdio:" file
// has none).
LookResult JudgeWrittenMedium(DiscJobHost& host, BurnBackupContext& context, int type,
                              std::uint32_t state) {
  const bool overwritable = (state & kMediaStateOverwriteOnly) != 0;
  if (IsRewritableMediaType(type) || overwritable) return OfferErase(host, context, overwritable);
  const Answer answer = host.Ask({"空のメディアか書き換え可能なメディアを挿入してください。",
                                  Buttons::OkCancel, Icon::Warning});
  return answer == Answer::Ok ? Again() : End(DISC_E_NO_MEDIUM);
}

LookResult LookAtMedium(DiscJobHost& host, BurnBackupContext& context, MediumReport* medium) {
  host.SetDiscStatusText("メディアの状態を取得中");
  if (context.recorder->NeedsSettling()) host.Pause(kMediaLookPause);
  const HRESULT status = context.data_writer->QueryMedium(medium);
  if (status == DISC_E_NO_MEDIUM) {
    const Answer answer =
        host.Ask({"メディアを挿入してください。", Buttons::OkCancel, Icon::Warning});
    return answer == Answer::Ok ? Again() : End(DISC_E_NO_MEDIUM);
  }
  if (status == DISC_E_BECOMING_READY || status == DISC_E_BUSY) {
    host.SetDiscStatusText(status == DISC_E_BUSY ? "ビジー" : "メディアの準備中");
    host.Pause(kMediaLookPause);
    return Again();
  }
  if (FAILED(status))
    return End(host.Report(status, kSiteMediaStatus, "IDiscFormat2Data::get_CurrentMediaStatus()"));
  // Images only take the medium's capacity: any medium will do.
  if (context.create_image) return Usable();
  LogLine(context.log, "Drive State = 0x%08X", medium->state);
  const bool blank = (medium->state & kMediaStateBlank) != 0;
  if (blank && !context.template_image) return Usable();
  if (context.template_image) {
    const LookResult checked = CheckLaterDiscType(host, context, medium->physical_type);
    if (checked.next != Look::kUsable || blank) return checked;
  }
  return JudgeWrittenMedium(host, context, medium->physical_type, medium->state);
}

// Runs until the medium in the drive can take the disc, or the user gives
// up. Cancel stays pressable throughout: a drive that stays busy or never
// becomes ready would otherwise hold the run for ever, and a cancel of the
// run ends the loop at its next look, which a pause never delays.
HRESULT RunMediaLoop(DiscJobHost& host, BurnBackupContext& context, MediumReport* medium) {
  host.EnableCancel(true);
  LookResult look;
  do {
    look = context.cancel.load() ? End(DISC_E_CANCELLED) : LookAtMedium(host, context, medium);
  } while (look.next == Look::kAgain);
  host.EnableCancel(false);
  return look.result;
}

// The template image and the layout's first slot, from the medium of the
// first disc. A medium that is not blank (an image run's, or a rewritable
// one kept as it is) gives its whole capacity: it is written from the start.
HRESULT MakeTemplate(DiscJobHost& host, BurnBackupContext& context) {
  MediumReport report;
  HRESULT hr = context.data_writer->QueryMedium(&report);
  if (FAILED(hr))
    return host.Report(hr, kSitePhysicalType, "IDiscFormat2Data::get_CurrentPhysicalMediaType()");
  const bool blank = (report.state & kMediaStateBlank) != 0;
  plat::imaging::CurrentMedium medium;
  medium.physical_type = report.physical_type;
  medium.free_blocks = blank ? report.free_sectors : report.total_sectors;
  ImageSettings settings;
  settings.udf_revision = context.udf_revision;
  settings.staging = context.staging;
  settings.working_folder = context.run_folder.empty() ? context.working_folder : context.run_folder;
  std::string failed_call;
  hr = MakeTemplateImage(medium, settings, &context.template_image, &failed_call);
  if (FAILED(hr)) return host.Report(hr, kSiteTemplateImage, failed_call);
  context.first_media_type = medium.physical_type;
  context.media_type_name = MediaTypeName(medium.physical_type);
  context.layout = std::make_unique<DiscLayout>(*context.template_image, context.first_media_type);
  hr = context.layout->AddSlot(&failed_call);
  if (FAILED(hr)) return host.Report(hr, kSiteFirstSlot, failed_call);
  context.current_slot = 0;
  return S_OK;
}

// A speed as the log shows it: a figure beyond the largest int32 shows as that.
std::int32_t SpeedFigure(std::uint32_t sectors_per_second) {
  return static_cast<std::int32_t>(
      std::min<std::uint32_t>(sectors_per_second, std::numeric_limits<std::int32_t>::max()));
}

HRESULT LogMediaFigures(DiscJobHost& host, BurnBackupContext& context) {
  DataWriter& writer = *context.data_writer;
  MediumReport medium;
  HRESULT hr = writer.QueryMedium(&medium);
  if (FAILED(hr)) return host.Report(hr, kSiteMediaFigures, "IDiscFormat2Data::get_FreeSectorsOnMedia()");
  LogLine(context.log, "Free Sectors On Media: %d", medium.free_sectors);
  LogLine(context.log, "Total Sectors On Media: %d", medium.total_sectors);
  // The writer always asks for buffer-underrun-free recording.
  LogLine(context.log, "Buffer Underrun Free recording: %d", 1);
  WriteSpeeds speeds;
  hr = writer.QuerySpeeds(&speeds);
  if (FAILED(hr)) return host.Report(hr, kSiteMediaFigures, "IDiscFormat2Data::get_CurrentWriteSpeed()");
  LogLine(context.log, "Current Write Speed: %d", SpeedFigure(speeds.current));
  LogLine(context.log, "Supported Write Speed:");
  for (std::uint32_t supported : speeds.supported)
    LogLine(context.log, "\t%d sectors /s", SpeedFigure(supported));
  return S_OK;
}

// The drive's fastest speed; a refusal is not reported. The writer gives
// back the speed the drive settled on; a drive that tells none gives the
// request back, and the request for the fastest is no figure: 0xFFFFFFFF,
// which reads as the largest int32.
HRESULT AskFastestSpeed(BurnBackupContext& context) {
  const HRESULT hr = context.data_writer->SetWriteSpeed(0xFFFFFFFFu);
  if (FAILED(hr)) return hr;
  const std::int32_t requested = SpeedFigure(context.data_writer->RequestedWriteSpeed());
  if (requested == std::numeric_limits<std::int32_t>::max())
    LogLine(context.log, "Requested Write Speed: fastest the drive allows");
  else
    LogLine(context.log, "Requested Write Speed: %d sectors /s", requested);
  return S_OK;
}

}  // namespace

HRESULT CreateImage(DiscJobHost& host, BurnBackupContext& context) {
  LogLine(context.log, "Start CreateImage()");
  HRESULT hr = MakeDiscObjects(host, context);
  if (FAILED(hr)) return hr;
  ConnectRecorder(host, context);
  MediumReport medium;
  hr = RunMediaLoop(host, context, &medium);
  if (FAILED(hr)) return hr;

  const bool first_disc = !context.template_image;
  if (first_disc) {
    hr = MakeTemplate(host, context);
    if (FAILED(hr)) {
      context.layout.reset();
      context.template_image.reset();
      return hr;
    }
  }
  hr = LogMediaFigures(host, context);
  if (!FAILED(hr)) hr = AskFastestSpeed(context);
  // A medium that fails here must not fix the run's capacity: the next
  // attempt takes it from the medium then in the drive. Only a template
  // made just now goes; a later disc's slots were laid out over it.
  if (FAILED(hr) && first_disc) {
    context.layout.reset();
    context.template_image.reset();
  }
  return hr;
}

HRESULT EraseDisc(DiscJobHost& host, BurnBackupContext& context) {
  LogLine(context.log, "Start EraseDisc()");
  host.SetDiscStatusText("ディスクを消去中");
  EraseProgressDisplay events(host);
  LogLine(context.log, "Erase Mode: %s", context.full_erase ? "full" : "quick");

  HRESULT hr = context.recorder->HoldExclusively();
  if (FAILED(hr)) {
    host.Report(hr, kSiteExclusiveAccess, "IDiscRecorder2::AcquireExclusiveAccess()");
  } else {
    hr = context.recorder->Erase(context.full_erase, events);
    if (hr == DISC_E_CANNOT_ERASE)
      host.Ask({"現在のメディアは消去できません。", Buttons::Ok, Icon::Warning});
    else if (FAILED(hr))
      host.Report(hr, kSiteErase, "IDiscFormat2Erase::EraseMedia()");
    const HRESULT released = context.recorder->ReleaseExclusive();
    if (FAILED(released))
      host.Report(released, kSiteReleaseAccess, "IDiscRecorder2::ReleaseExclusiveAccess()");
  }
  // Never written to: the loop asks for another medium.
  if (FAILED(hr)) context.recorder->Eject();
  host.SetProgress(0, 0);
  host.SetTimes(0, 0);
  host.SetDiscStatusText("-");
  return hr;
}

}  // namespace discjob
