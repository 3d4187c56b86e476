#pragma once
// RecorderDevice: what a back end (a libburn drive, a virtual recorder, an
// image-only drive) does for the recorder and data writer objects of
// recorders.h. Those objects hold the rules every back end shares (exclusive
// access around each use, the size check before a write, verification,
// cancel); a device only moves data and reports its medium.
//
// A device is used by one thread at a time, except that CancelRequested of
// the monitor it is given may turn true from another thread.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/error.h"
#include "platform/base/stream.h"

namespace plat::disc {

struct RecorderIdentity {
  std::string unique_id;
  // The drive's device node ("/dev/sr0"), or the path a virtual recorder's
  // files begin with: it stays as long as the drive is there, whatever is
  // mounted from it, and no two drives share it. Empty for a drive without
  // a node of its own (an image-only drive; a "stdio:" file, whose path is
  // its product id).
  std::string device_path;
  std::string vendor_id;
  std::string product_id;
  // Where the disc in the drive is mounted now; changes with the disc.
  std::vector<std::string> volume_path_names;
  bool can_write = true;
  // A drive with a tray and a spinning medium: it is given a moment before
  // each look at its medium, as a tray just closed or a medium just put in
  // is not ready at once. A drive that only simulates one has nothing to wait for.
  bool needs_settling = true;
};

struct MediumReport {
  std::uint32_t state = 0;  // kMediaState* bits
  int physical_type = 0;
  std::int32_t free_sectors = 0;
  std::int32_t total_sectors = 0;
};

struct WriteSpeeds {
  std::uint32_t current = 0;                // sectors per second
  std::vector<std::uint32_t> supported;     // sectors per second, fastest first
};

// Progress of a device's part of a write.
struct DeviceProgress {
  int action = 0;                     // kWriteAction*
  std::int32_t start_lba = 0;
  std::int32_t sectors_done = 0;      // written sectors from start_lba
  std::uint32_t total_buffer = 0;     // bytes
  std::uint32_t used_buffer = 0;      // bytes
};

class WriteMonitor {
 public:
  virtual void Report(const DeviceProgress& progress) = 0;
  virtual bool CancelRequested() const = 0;

 protected:
  ~WriteMonitor() = default;
};

class EraseMonitor {
 public:
  virtual void Report(std::int32_t elapsed_seconds, std::int32_t expected_seconds) = 0;

 protected:
  ~EraseMonitor() = default;
};

class RecorderDevice {
 public:
  virtual ~RecorderDevice() = default;

  virtual const RecorderIdentity& Identity() const = 0;

  // Takes the drive for this object alone, against every other object and
  // process: DISC_E_BUSY while another holds it. Unlock gives it back; the
  // destructor does so too.
  virtual HRESULT Lock() = 0;
  virtual void Unlock() = 0;

  // The following need the lock. A medium that is missing, not yet ready
  // or held by the drive gives DISC_E_NO_MEDIUM, _BECOMING_READY, _BUSY.
  virtual HRESULT QueryMedium(MediumReport* medium) = 0;
  virtual HRESULT QuerySpeeds(WriteSpeeds* speeds) = 0;
  virtual HRESULT SetWriteSpeed(std::uint32_t sectors_per_second) = 0;
  virtual HRESULT Eject() = 0;
  virtual HRESULT Erase(bool full, EraseMonitor& monitor) = 0;
  // Writes `sectors` whole sectors of `image` from its current position as
  // one closed session; DISC_E_CANCELLED once the monitor asks to stop.
  virtual HRESULT Write(IStream* image, std::int32_t sectors, WriteMonitor& monitor) = 0;
  // Reads `count` sectors from `first` into `buffer` (count * 2048 bytes).
  virtual HRESULT ReadSectors(std::int32_t first, std::int32_t count, std::uint8_t* buffer) = 0;
};

}  // namespace plat::disc
