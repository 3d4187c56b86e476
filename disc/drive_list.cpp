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
  std::string device, product, vendor;
  std::vector<std::string> paths;
  hr = recorder.get_DevicePath(&device);
  if (plat::FAILED(hr)) return fail(hr, "IDiscRecorder2::get_DevicePath()");
  hr = recorder.get_ProductId(&product);
  if (plat::FAILED(hr)) return fail(hr, "IDiscRecorder2::get_ProductId()");
  hr = recorder.get_VendorId(&vendor);
  if (plat::FAILED(hr)) return fail(hr, "IDiscRecorder2::get_VendorId()");
  hr = recorder.get_VolumePathNames(&paths);
  if (plat::FAILED(hr)) return fail(hr, "IDiscRecorder2::get_VolumePathNames()");
  const std::string vendor_product = plat::TrimWhiteSpace(vendor) + " " + plat::TrimWhiteSpace(product);
  std::string mount_points;
  for (const std::string& path : paths) mount_points += path;
  *entry = DriveEntry{device + " " + vendor_product, std::move(id), vendor_product,
                      mount_points + " " + vendor_product};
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

int FindDriveEntry(const DriveList& list, const std::string& drive, const DriveListWarning& warn) {
  const std::string wanted = plat::CharLower(plat::TrimWhiteSpace(drive));
  if (wanted.empty()) return -1;
  const auto names = [&wanted](const std::string& text) {
    return plat::CharLower(plat::TrimWhiteSpace(text)) == wanted;
  };
  std::vector<std::size_t> by_earlier_name;
  for (std::size_t i = 0; i < list.entries.size(); ++i) {
    const DriveEntry& entry = list.entries[i];
    if (names(entry.text)) return static_cast<int>(i);
    if (names(entry.vendor_product) || names(entry.mounted_text)) by_earlier_name.push_back(i);
  }
  if (by_earlier_name.size() == 1) return static_cast<int>(by_earlier_name.front());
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
