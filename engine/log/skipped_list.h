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
