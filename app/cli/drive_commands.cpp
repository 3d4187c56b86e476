// orvandel-cli drives: the drive list as the disc job offers it, with what
// each drive holds, so that a user can find the value of drive= for a
// crontab (`cut -f1`).

#include <cstdio>
#include <ostream>

#include "app/cli/cli.h"
#include "disc/drive_list.h"
#include "platform/disc/recorders.h"

namespace app::cli {
namespace {

// "TYPE\tSTATE\tFREE" of the medium in a recorder.
std::string MediumColumns(const std::string& recorder_id) {
  namespace disc = plat::disc;
  disc::Recorder recorder;
  disc::DataWriter writer;
  disc::MediumReport medium;
  plat::HRESULT hr = recorder.Open(recorder_id);
  if (plat::SUCCEEDED(hr)) hr = writer.SetRecorder(recorder);
  if (plat::SUCCEEDED(hr)) hr = writer.QueryMedium(&medium);
  if (plat::SUCCEEDED(hr)) {
    const char* blank = (medium.state & disc::kMediaStateBlank) ? "blank" : "not blank";
    return std::string(disc::MediaTypeName(medium.physical_type)) + "\t" + blank + "\t" +
           std::to_string(medium.free_sectors);
  }
  if (hr == disc::DISC_E_NO_MEDIUM) return "-\tno medium\t0";
  if (hr == disc::DISC_E_BECOMING_READY) return "-\tnot ready\t0";
  if (hr == disc::DISC_E_BUSY) return "-\tbusy\t0";
  if (hr == disc::DISC_E_RECORDER_CANNOT_WRITE) return "-\tcannot write\t0";
  char text[32];
  std::snprintf(text, sizeof text, "-\terror %08x\t0", static_cast<unsigned>(hr));
  return text;
}

int Drives(Invocation& call) {
  if (!call.arguments.empty()) {
    call.err << "orvandel-cli: drives takes no arguments\n";
    return kCliUsage;
  }
  const discjob::DriveList list =
      discjob::BuildDriveList([&](const std::string& text) { call.err << text << "\n"; });
  for (const discjob::DriveEntry& entry : list.entries)
    call.out << entry.text << "\t" << MediumColumns(entry.recorder_id) << "\n";
  return kCliOk;
}

}  // namespace

std::vector<Command> DriveCommands() {
  return {
      {"drives", "drives",
       "List the drives a disc task can use (the value of drive=), with the medium inside: type, blank or not, free sectors.",
       "ディスクタスクで使えるドライブ（drive= の値）と、中のメディアの種類・空きかどうか・空きセクタ数を表示します。",
       Drives},
  };
}

}  // namespace app::cli
