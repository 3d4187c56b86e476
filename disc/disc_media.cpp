#include "disc/disc_media.h"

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

using namespace plat::disc;
using plat::E_FAIL;
using plat::FAILED;
using plat::HRESULT;
using plat::S_OK;

namespace {

constexpr std::chrono::milliseconds kMediaLookPause{1000};
constexpr const char* kClientName = "Orvandel";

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
  context.disc_master = std::make_unique<DiscMaster2>();
  auto recorder = std::make_unique<DiscRecorder2>();
  const HRESULT opened = recorder->InitializeDiscRecorder(context.recorder_id);
  if (!FAILED(opened)) {
    context.recorder = std::move(recorder);
    context.data_writer = std::make_unique<DiscFormat2Data>();
  }
  LogLine(context.log, "MsftDiscMaster2=%08X", LogId(context.disc_master));
  LogLine(context.log, "MsftDiscRecorder2=%08X", LogId(context.recorder));
  LogLine(context.log, "MsftDiscFormat2Data=%08X", LogId(context.data_writer));
  if (FAILED(opened))
    return host.Report(opened, kSiteCreateRecorder, "IDiscRecorder2::InitializeDiscRecorder()");
  return S_OK;
}

// Gives the recorder to the data writer. A drive that cannot take it is
// told or reported here; the media loop then fails on its first look.
void ConnectRecorder(DiscJobHost& host, BurnBackupContext& context) {
  const HRESULT mcn = context.recorder->DisableMcn();
  if (FAILED(mcn)) {
    host.Report(mcn, kSiteDisableMcn, "IDiscRecorder2::DisableMcn()");
    return;
  }
  const HRESULT put = context.data_writer->put_Recorder(*context.recorder);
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
      context.recorder->EjectMedia();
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
  context.recorder->EjectMedia();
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

LookResult LookAtMedium(DiscJobHost& host, BurnBackupContext& context, std::uint32_t* state) {
  host.SetDiscStatusText("メディアの状態を取得中");
  if (context.recorder->NeedsSettling()) host.Pause(kMediaLookPause);
  const HRESULT status = context.data_writer->get_CurrentMediaStatus(state);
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
  LogLine(context.log, "Drive State = 0x%08X", *state);
  const bool blank = (*state & kMediaStateBlank) != 0;
  if (blank && !context.template_image) return Usable();
  int type = 0;
  const HRESULT typed = context.data_writer->get_CurrentPhysicalMediaType(&type);
  if (FAILED(typed)) {
    context.recorder->EjectMedia();
    host.Report(typed, kSitePhysicalType, "IDiscFormat2Data::get_CurrentPhysicalMediaType()");
    return Again();
  }
  if (context.template_image) {
    const LookResult checked = CheckLaterDiscType(host, context, type);
    if (checked.next != Look::kUsable || blank) return checked;
  }
  return JudgeWrittenMedium(host, context, type, *state);
}

// Runs until the medium in the drive can take the disc, or the user gives
// up. Cancel stays pressable throughout: a drive that stays busy or never
// becomes ready would otherwise hold the run for ever, and a cancel of the
// run ends the loop at its next look, which a pause never delays.
HRESULT RunMediaLoop(DiscJobHost& host, BurnBackupContext& context, std::uint32_t* state) {
  host.EnableCancel(true);
  LookResult look;
  do {
    look = context.cancel.load() ? End(DISC_E_CANCELLED) : LookAtMedium(host, context, state);
  } while (look.next == Look::kAgain);
  host.EnableCancel(false);
  return look.result;
}

// The template image and the layout's first slot, from the medium of the
// first disc. A medium that is not blank (an image run's, or a rewritable
// one kept as it is) gives its whole capacity: it is written from the start.
HRESULT MakeTemplate(DiscJobHost& host, BurnBackupContext& context, std::uint32_t state) {
  plat::imaging::CurrentMedium medium;
  const bool blank = (state & kMediaStateBlank) != 0;
  HRESULT hr = context.data_writer->get_CurrentPhysicalMediaType(&medium.physical_type);
  if (FAILED(hr))
    return host.Report(hr, kSitePhysicalType, "IDiscFormat2Data::get_CurrentPhysicalMediaType()");
  hr = blank ? context.data_writer->get_FreeSectorsOnMedia(&medium.free_blocks)
             : context.data_writer->get_TotalSectorsOnMedia(&medium.free_blocks);
  if (FAILED(hr))
    return host.Report(hr, kSiteMediaFigures,
                       blank ? "IDiscFormat2Data::get_FreeSectorsOnMedia()"
                             : "IDiscFormat2Data::get_TotalSectorsOnMedia()");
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

HRESULT LogMediaFigures(DiscJobHost& host, BurnBackupContext& context) {
  DiscFormat2Data& writer = *context.data_writer;
  std::int32_t free_sectors = 0, total_sectors = 0, speed = 0;
  bool underrun_free_disabled = false;
  std::vector<std::int32_t> speeds;
  HRESULT hr = writer.get_FreeSectorsOnMedia(&free_sectors);
  if (FAILED(hr)) return host.Report(hr, kSiteMediaFigures, "IDiscFormat2Data::get_FreeSectorsOnMedia()");
  LogLine(context.log, "Free Sectors On Media: %d", free_sectors);
  hr = writer.get_TotalSectorsOnMedia(&total_sectors);
  if (FAILED(hr)) return host.Report(hr, kSiteMediaFigures, "IDiscFormat2Data::get_TotalSectorsOnMedia()");
  LogLine(context.log, "Total Sectors On Media: %d", total_sectors);
  hr = writer.get_BufferUnderrunFreeDisabled(&underrun_free_disabled);
  if (FAILED(hr))
    return host.Report(hr, kSiteMediaFigures, "IDiscFormat2Data::get_BufferUnderrunFreeDisabled()");
  LogLine(context.log, "Buffer Underrun Free recording: %d", underrun_free_disabled ? 0 : 1);
  hr = writer.get_CurrentWriteSpeed(&speed);
  if (FAILED(hr)) return host.Report(hr, kSiteMediaFigures, "IDiscFormat2Data::get_CurrentWriteSpeed()");
  LogLine(context.log, "Current Write Speed: %d", speed);
  hr = writer.get_SupportedWriteSpeeds(&speeds);
  if (FAILED(hr)) return host.Report(hr, kSiteMediaFigures, "IDiscFormat2Data::get_SupportedWriteSpeeds()");
  LogLine(context.log, "Supported Write Speed:");
  for (std::int32_t supported : speeds) LogLine(context.log, "\t%d sectors /s", supported);
  return S_OK;
}

// The drive's fastest speed; a refusal is not reported. The writer gives
// back the speed the drive settled on; a drive that tells none gives the
// request back, and the request for the fastest is no figure: 0xFFFFFFFF,
// which reads as the largest int32.
HRESULT AskFastestSpeed(DiscJobHost& host, BurnBackupContext& context) {
  HRESULT hr = context.data_writer->SetWriteSpeed(0xFFFFFFFFu, false);
  if (FAILED(hr)) return hr;
  std::int32_t requested = 0;
  hr = context.data_writer->get_RequestedWriteSpeed(&requested);
  if (FAILED(hr)) return host.Report(hr, kSiteMediaFigures, "IDiscFormat2Data::get_RequestedWriteSpeed()");
  if (requested == std::numeric_limits<std::int32_t>::max())
    LogLine(context.log, "Requested Write Speed: fastest the drive allows");
  else
    LogLine(context.log, "Requested Write Speed: %d sectors /s", requested);
  return S_OK;
}

HRESULT SetUpEraser(DiscJobHost& host, BurnBackupContext& context, DiscFormat2Erase& eraser) {
  HRESULT hr = eraser.put_ClientName(kClientName);
  if (FAILED(hr)) return host.Report(hr, kSiteEraseSetup, "IDiscFormat2Erase::put_ClientName()");
  hr = eraser.put_FullErase(context.full_erase);
  if (FAILED(hr)) return host.Report(hr, kSiteEraseSetup, "IDiscFormat2Erase::put_FullErase()");
  hr = eraser.put_Recorder(*context.recorder);
  if (FAILED(hr)) return host.Report(hr, kSiteEraseSetup, "IDiscFormat2Erase::put_Recorder()");
  return S_OK;
}

}  // namespace

HRESULT CreateImage(DiscJobHost& host, BurnBackupContext& context) {
  LogLine(context.log, "Start CreateImage()");
  HRESULT hr = MakeDiscObjects(host, context);
  if (FAILED(hr)) return hr;
  ConnectRecorder(host, context);
  std::uint32_t state = 0;
  hr = RunMediaLoop(host, context, &state);
  if (FAILED(hr)) return hr;

  const bool first_disc = !context.template_image;
  if (first_disc) {
    hr = MakeTemplate(host, context, state);
    if (FAILED(hr)) {
      context.layout.reset();
      context.template_image.reset();
      return hr;
    }
  }
  hr = LogMediaFigures(host, context);
  if (!FAILED(hr)) hr = AskFastestSpeed(host, context);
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
  CEraseEvent events(host);
  LogLine(context.log, "Erase Mode: %s", context.full_erase ? "full" : "quick");

  DiscFormat2Erase eraser;
  std::uint32_t cookie = 0;
  HRESULT hr = eraser.Advise(&events, &cookie);
  const bool advised = !FAILED(hr);
  if (!advised) hr = host.Report(hr, kSiteCreateEraser, "IConnectionPoint::Advise()");
  if (!FAILED(hr)) hr = SetUpEraser(host, context, eraser);
  if (!FAILED(hr)) {
    hr = context.recorder->AcquireExclusiveAccess(true, kClientName);
    if (FAILED(hr)) {
      host.Report(hr, kSiteExclusiveAccess, "IDiscRecorder2::AcquireExclusiveAccess()");
    } else {
      hr = eraser.EraseMedia();
      if (hr == DISC_E_CANNOT_ERASE)
        host.Ask({"現在のメディアは消去できません。", Buttons::Ok, Icon::Warning});
      else if (FAILED(hr))
        host.Report(hr, kSiteErase, "IDiscFormat2Erase::EraseMedia()");
      const HRESULT released = context.recorder->ReleaseExclusiveAccess();
      if (FAILED(released))
        host.Report(released, kSiteReleaseAccess, "IDiscRecorder2::ReleaseExclusiveAccess()");
    }
  }
  if (advised) eraser.Unadvise(cookie);
  // Never written to: the loop asks for another medium.
  if (FAILED(hr)) context.recorder->EjectMedia();
  host.SetProgress(0, 0);
  host.SetTimes(0, 0);
  host.SetDiscStatusText("-");
  return hr;
}
