#pragma once
// DeviceLock: the hold on a drive that makes exclusive access real between
// processes. It is an exclusive flock on a file that stands for the drive
// (a virtual recorder's lock file, a libburn "stdio:" drive's target file),
// taken without waiting; the lock belongs to the open, so two holders in one
// process exclude each other as well.

#include <string>

#include "platform/base/error.h"
#include "platform/fs/file.h"

namespace plat::disc {

class DeviceLock {
 public:
  DeviceLock() = default;
  DeviceLock(const DeviceLock&) = delete;
  DeviceLock& operator=(const DeviceLock&) = delete;
  ~DeviceLock() { Give(); }

  // Locks `path`, creating it when missing. DISC_E_BUSY while another open
  // holds it; the Win32 failure as an HRESULT when it cannot be opened.
  HRESULT Take(const std::string& path);
  void Give() { handle_.Reset(); }
  bool Held() const { return handle_.Valid(); }

 private:
  fs::ScopedHandle handle_;
};

}  // namespace plat::disc
