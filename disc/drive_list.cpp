/*
 * Turns the platform's recorder list into the window's drive entries and finds the entry a drive=
 * text names. BuildDriveList opens each recorder by id and reads its identity through ReadEntry,
 * keeping entries in list order and passing each failure to the caller's warning callback.
 * FindDriveEntry then compares the trimmed, lower-cased drive= text against each entry's name and
 * its two older forms.
 */
#include "disc/drive_list.h"

#include <cstdio>

#include "platform/disc/recorders.h"
#include "platform/text/char_case.h"
#include "platform/text/trim.h"

namespace discjob {

namespace {

std::string Failure(plat::HRESULT code, const char* call) {
  char text[96];
  // The code is printed as unsigned hex padded to eight digits, then the failing call's name.
  std::snprintf(text, sizeof text, "%08x: %s", static_cast<unsigned>(code), call);
  return text;
}

// The entry of one recorder, or the failed call's warning.
bool ReadEntry(const std::string& id, DriveEntry* entry, std::string* warning) {
  plat::disc::Recorder recorder;
  if (const plat::HRESULT hr = recorder.Open(id); plat::FAILED(hr)) {
    *warning = Failure(hr, "IDiscRecorder2::InitializeDiscRecorder()");
    return false;
  }
  const plat::disc::RecorderIdentity& identity = recorder.Identity();
  const std::string vendor_product =
      plat::TrimWhiteSpace(identity.vendor_id) + " " + plat::TrimWhiteSpace(identity.product_id);
  std::string mount_points;
  // Mount points are joined with no separator: "/mnt/a" and "/mnt/b" give "/mnt/a/mnt/b".
  for (const std::string& path : identity.volume_path_names) mount_points += path;
  *entry = DriveEntry{identity.device_path + " " + vendor_product, id, vendor_product,
                      mount_points + " " + vendor_product};
  return true;
}

}  // namespace

DriveList BuildDriveList(const DriveListWarning& warn) {
  DriveList list;
  const plat::disc::RecorderList recorders;
  for (const std::string& id : recorders.Ids()) {
    DriveEntry entry;
    std::string warning;
    // Overwritten on every recorder, so only the last one decides it; an empty recorder list
    // leaves it false.
    list.last_step_failed = !ReadEntry(id, &entry, &warning);
    if (list.last_step_failed) {
      warn(warning);
      continue;
    }
    list.entries.push_back(std::move(entry));
  }
  return list;
}

int FindDriveEntry(const DriveList& list, const std::string& drive, const DriveListWarning& warn) {
  const std::string wanted = plat::CharLower(plat::TrimWhiteSpace(drive));
  // Empty or all-white-space text matches nothing, even an entry whose text is also empty.
  if (wanted.empty()) return -1;
  const auto names = [&wanted](const std::string& text) {
    return plat::CharLower(plat::TrimWhiteSpace(text)) == wanted;
  };
  std::vector<std::size_t> by_earlier_name;
  for (std::size_t i = 0; i < list.entries.size(); ++i) {
    const DriveEntry& entry = list.entries[i];
    // A match on the current name wins at once, even when earlier entries matched only by an older
    // form.
    if (names(entry.text)) return static_cast<int>(i);
    if (names(entry.vendor_product) || names(entry.mounted_text)) by_earlier_name.push_back(i);
  }
  // An older form counts only when it is unique.
  if (by_earlier_name.size() == 1) return static_cast<int>(by_earlier_name.front());
  // The warning callback defaults to empty, so it is checked before the call.
  if (by_earlier_name.size() > 1 && warn) {
    std::string text = kAmbiguousDrive;
    for (std::size_t i : by_earlier_name)
      text.append(i == by_earlier_name.front() ? "" : ", ")
          .append("\"")
          .append(plat::TrimWhiteSpace(list.entries[i].text))
          .append("\"");
    warn(text);
  }
  return -1;
}

}  // namespace discjob
