#pragma once
// Virtual recorders: drives whose media are files, for tests and for trying
// disc backups without a drive. ORVANDEL_VIRTUAL_RECORDER=DIR adds them to
// the recorder list (after the real drives); tests may also make one
// directly with MakeVirtualRecorder.
//
// Each recorder NAME of DIR is a set of files:
//   NAME.queue      media waiting to be inserted, and the recorder's faults
//   NAME.medium     the medium in the tray (absent: the tray is empty)
//   NAME.ejected.N  the N-th medium ejected (N = 1, 2, ...), kept to be read
//   NAME.lock       locked while a program holds the drive
// Every NAME.queue makes a recorder; a DIR without one has a single
// recorder "drive0".
//
// The queue is plain text, one line per medium, in insertion order; blank
// lines and lines starting with "#" are ignored:
//   DVD+R 2400                    type name (as MediaTypeName gives it) and
//                                 capacity in 2048-byte sectors
//   DVD-RW 2400 written           a medium that holds an earlier disc
//   DVD-RW 2400 restricted-overwrite
//                                 a DVD-RW formatted to be written in
//                                 place (DVD-RAM, DVD+RW, DVD+RW DL and
//                                 BD-RE always are): a written one is
//                                 overwritable, any other written one
//                                 closed
//   then any of these faults:
//     ready=N        the medium is becoming ready for N looks
//     busy=N         the drive answers busy for N looks
//     cannot-erase   erasing fails as for a medium that cannot be erased
//     write-error=N  writing fails at sector N (sectors before it are written)
//     corrupt=N      sector N is silently stored wrong (for verification)
//     slow=MS        each 64 KiB written takes MS milliseconds more
//   empty                         the next look finds no medium
//   recorder cannot-write         (anywhere) the recorder cannot write
//   recorder product=TEXT mount=PATH
//                                 (anywhere) the product id TEXT instead of
//                                 NAME, and a mount point per mount= (as a
//                                 disc the desktop mounted gives); read when
//                                 the recorder is opened
// A look at an empty tray inserts the next queued medium (consuming its
// line); an eject moves the tray's medium to NAME.ejected.N. An empty queue
// means an empty tray.
//
// A medium file is a 2048-byte text header, NUL-padded ("ORVANDEL VIRTUAL
// MEDIUM" and key=value lines: type, capacity, blank, restricted-overwrite,
// and the faults still to come), followed by the written image bytes;
// `tail -c +2049` gives the image. The recorder's device path is DIR/NAME.

#include <memory>
#include <string>
#include <vector>

#include "platform/disc/recorder_device.h"

namespace plat::disc {

inline constexpr const char* kVirtualRecorderVariable = "ORVANDEL_VIRTUAL_RECORDER";
inline constexpr std::uint32_t kVirtualMediumHeaderBytes = 2048;

// Ids of the recorders of ORVANDEL_VIRTUAL_RECORDER; none when it is unset.
std::vector<std::string> FindVirtualRecorderIds();
bool IsVirtualRecorderId(const std::string& unique_id);
// The recorder of an id ("virtual:DIR/NAME"); null for another id.
std::unique_ptr<RecorderDevice> OpenVirtualRecorder(const std::string& unique_id);
// The recorder NAME of `folder`.
std::unique_ptr<RecorderDevice> MakeVirtualRecorder(const std::string& folder,
                                                    const std::string& name);

}  // namespace plat::disc
