#pragma once
// One folder held open while a walk works in it, so that its files are
// opened and linked by name instead of by their full paths (each of which
// the system would walk down again). Asked for another folder, it lets the
// last one go. Used by the walk's thread only.

#include <string>
#include <string_view>

#include "platform/fs/file.h"

namespace folderjob {

class HeldFolder {
 public:
  // The folder part of `path` held open, and the name that follows it; an
  // invalid handle when the folder cannot be opened (the caller then goes
  // by the path, which fails or succeeds as it would have anyway).
  plat::fs::FileHandle FolderOf(const std::string& path, std::string_view& name);
  // Lets the folder go (the end of a run: a later run must not find a
  // folder that was replaced meanwhile).
  void Release();

 private:
  std::string folder_;
  bool opened_ = false;
  plat::fs::ScopedHandle handle_;
};

}  // namespace folderjob
