#include "platform/disc/device_lock.h"

#include "platform/disc/disc_results.h"

namespace plat::disc {

HRESULT DeviceLock::Take(const std::string& path) {
  // Already held: taking it again is a no-op.
  if (Held()) return S_OK;
  fs::FileHandle handle =
      fs::CreateFile(path, fs::Access::Read, fs::Share::None, nullptr, fs::Disposition::OpenAlways);
  if (handle == fs::INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    return error == ERROR_SHARING_VIOLATION ? DISC_E_BUSY : HRESULT_FROM_WIN32(error);
  }
  handle_.Reset(handle);
  return S_OK;
}

}  // namespace plat::disc
