#pragma once
// Whole-file replacement for small files the program owns (settings, task
// files, desktop entries): the new contents go to a temporary file beside
// the target, are flushed, and replace the target in one rename, so a crash
// or a full disk leaves either the old file or the new one, never half.

#include <string>
#include <string_view>

namespace plat {

// False with the thread's last error set when the file could not be written;
// the old file is then untouched. The new file is readable by its owner only.
bool ReplaceFileContents(const std::string& path, std::string_view contents);

}  // namespace plat
