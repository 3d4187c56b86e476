#pragma once
// Folders and files a run had to leave out, in the order they were met. The
// worker appends while the run is under way; the job window reads the list
// after the worker has ended, so no lock is needed.

#include <string>
#include <vector>

#include "platform/base/error.h"

struct SkippedEntry {
  std::string path;
  plat::DWORD code = 0;  // Win32 error code

  bool operator==(const SkippedEntry&) const = default;
};

using SkippedList = std::vector<SkippedEntry>;

// The code of what a run leaves out by design once the filters let it
// through: sockets, FIFOs and devices, and folders of pseudo file systems
// (/proc, /sys, ...). None holds data a backup can keep, so a check of the
// backup counts them apart from files that are missing.
inline constexpr plat::DWORD kSkippedSystemEntry = plat::ERROR_CANT_ACCESS_FILE;

inline bool IsSkippedByDesign(const SkippedEntry& entry) {
  return entry.code == kSkippedSystemEntry;
}
