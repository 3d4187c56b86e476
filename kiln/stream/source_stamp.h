#pragma once
// SourceStamp: whether a file read into a backup stayed one version from
// its open to its last read. Every writer that stores a file's bytes --
// copy, ZIP and QVA entry, GZIP and QVE file -- takes the stamp of the
// descriptor it opened (identity, size, last-write and change time;
// platform/fs/file_info.h), reads the file to its end, and compares the
// stamp again on the same descriptor before the file's last data counts.
// A file written, cut or grown meanwhile would be stored as a mix of two
// versions or cut short under a CRC of what was read: it fails with 1006
// (ERROR_FILE_INVALID) instead, and its writer takes back what it wrote of
// it. The open descriptor is looked at, not the path: a file renamed over
// the source leaves the one opened whole (which mostly fails all the same,
// since losing its name moves its change time).
//
//   SourceStamp stamp;
//   if (!stamp.Take(file)) ...fail with the last error
//   ...read `file` to its end...
//   if (const DWORD changed = stamp.ChangedIn(file)) ...take the file back, fail with it

#include <optional>

#include "platform/base/error.h"
#include "platform/fs/file.h"
#include "platform/fs/file_info.h"

namespace kiln {

class SourceStamp {
 public:
  // None taken: a source the writer did not open itself (a stream its
  // owner gave) is never found changed.
  SourceStamp() = default;
  // The stamp the look of the open took.
  explicit SourceStamp(const plat::fs::FileChangeStamp& taken) : taken_(taken) {}

  // Takes the stamp of the open `file`; false with the last error.
  bool Take(plat::fs::FileHandle file);
  bool Taken() const { return taken_.has_value(); }
  // 0 while `file` still has the stamp taken (or none was taken); 1006
  // once it differs or the file can no longer be looked at.
  plat::DWORD ChangedIn(plat::fs::FileHandle file) const;

 private:
  std::optional<plat::fs::FileChangeStamp> taken_;
};

}  // namespace kiln
