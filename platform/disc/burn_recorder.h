#pragma once
// Recorders through libburn: the CD/DVD/BD drives it finds, and its "stdio:"
// pseudo drives, which write a regular file as an overwritable medium (the
// file of ORVANDEL_STDIO_RECORDER is listed as one). A recorder's unique id
// is its libburn address ("/dev/sr0", "stdio:/path/to/file").
//
// Exclusive access is libburn's grab (the device opened O_EXCL), and for a
// "stdio:" drive also an flock on its file, which libburn does not take.
// Without exclusive access every call grabs the drive for its own length,
// so a drive held by another program answers busy.

#include <memory>
#include <string>
#include <vector>

#include "platform/disc/recorder_device.h"

namespace plat::disc {

inline constexpr const char* kStdioRecorderVariable = "ORVANDEL_STDIO_RECORDER";

std::vector<std::string> FindBurnRecorderIds();
// Null for an address that is neither "stdio:PATH" nor a device path.
std::unique_ptr<RecorderDevice> OpenBurnRecorder(const std::string& address);

// The physical media type of an MMC profile number (0 when none fits).
int PhysicalTypeFromProfile(int profile);

}  // namespace plat::disc
