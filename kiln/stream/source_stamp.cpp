#include "kiln/stream/source_stamp.h"

namespace kiln {

bool SourceStamp::Take(plat::fs::FileHandle file) {
  plat::fs::OpenFileDetails details;
  if (!plat::fs::GetOpenFileDetails(file, details)) return false;
  taken_ = details.stamp;
  return true;
}

plat::DWORD SourceStamp::ChangedIn(plat::fs::FileHandle file) const {
  if (!taken_) return 0;
  plat::fs::OpenFileDetails now;
  if (plat::fs::GetOpenFileDetails(file, now) && now.stamp == *taken_) return 0;
  return plat::ERROR_FILE_INVALID;
}

}  // namespace kiln
