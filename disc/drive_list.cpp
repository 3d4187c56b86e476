#include "disc/drive_list.h"

#include <cstdio>

#include "platform/disc/recorders.h"
#include "platform/text/char_case.h"
#include "platform/text/trim.h"

namespace {

std::string Failure(plat::HRESULT code, const char* call) {
  char text[96];
  std::snprintf(text, sizeof text, "%08x: %s", static_cast<unsigned>(code), call);
  return text;
}

// The entry of one recorder, or the failed call's warning.
bool ReadEntry(const plat::disc::DiscMaster2& master, std::int32_t index, DriveEntry* entry,
               std::string* warning) {
  const auto fail = [warning](plat::HRESULT code, const char* call) {
    *warning = Failure(code, call);
    return false;
  };
  std::string id;
  plat::HRESULT hr = master.get_Item(index, &id);
  if (plat::FAILED(hr)) return fail(hr, "IDiscMaster2::get_Item()");
  plat::disc::DiscRecorder2 recorder;
  hr = recorder.InitializeDiscRecorder(id);
  if (plat::FAILED(hr)) return fail(hr, "IDiscRecorder2::InitializeDiscRecorder()");
  std::string product, vendor;
  std::vector<std::string> paths;
  hr = recorder.get_ProductId(&product);
  if (plat::FAILED(hr)) return fail(hr, "IDiscRecorder2::get_ProductId()");
  hr = recorder.get_VendorId(&vendor);
  if (plat::FAILED(hr)) return fail(hr, "IDiscRecorder2::get_VendorId()");
  hr = recorder.get_VolumePathNames(&paths);
  if (plat::FAILED(hr)) return fail(hr, "IDiscRecorder2::get_VolumePathNames()");
  std::string text;
  for (const std::string& path : paths) text += path;
  text.append(" ").append(plat::TrimWhiteSpace(vendor)).append(" ").append(plat::TrimWhiteSpace(product));
  *entry = DriveEntry{std::move(text), std::move(id)};
  return true;
}

}  // namespace

DriveList BuildDriveList(const DriveListWarning& warn) {
  DriveList list;
  const plat::disc::DiscMaster2 master;
  std::int32_t count = 0;
  if (const plat::HRESULT hr = master.get_Count(&count); plat::FAILED(hr)) {
    warn(Failure(hr, "IDiscMaster2::get_Count()"));
    list.last_step_failed = true;
    return list;
  }
  for (std::int32_t index = 0; index < count; ++index) {
    DriveEntry entry;
    std::string warning;
    list.last_step_failed = !ReadEntry(master, index, &entry, &warning);
    if (list.last_step_failed) {
      warn(warning);
      continue;
    }
    list.entries.push_back(std::move(entry));
  }
  return list;
}

int FindDriveEntry(const DriveList& list, const std::string& drive) {
  const std::string wanted = plat::CharLower(plat::TrimWhiteSpace(drive));
  for (std::size_t i = 0; i < list.entries.size(); ++i)
    if (plat::CharLower(plat::TrimWhiteSpace(list.entries[i].text)) == wanted)
      return static_cast<int>(i);
  return -1;
}
