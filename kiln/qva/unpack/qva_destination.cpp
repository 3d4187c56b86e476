#include "kiln/qva/unpack/qva_destination.h"

#include "platform/fs/file_info.h"
#include "platform/fs/file_operations.h"

namespace kiln::qva::unpack {
namespace {

using plat::fs::FILE_ATTRIBUTE_DIRECTORY;
using plat::fs::FILE_ATTRIBUTE_REPARSE_POINT;
using plat::fs::INVALID_FILE_ATTRIBUTES;


// Sound = a folder that is not a link; a missing path is the caller's to make.
bool CheckExisting(plat::DWORD attributes) {
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return plat::FailWith(plat::ERROR_INVALID_DATA);
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return plat::FailWith(plat::ERROR_DIRECTORY);
  return true;
}

}  // namespace

bool QvaDestination::Reset(const std::string& folder,
                           const plat::security::SecurityAttributes* security) {
  if (!plat::fs::PathIsDirectory(folder)) return plat::FailWith(plat::ERROR_DIRECTORY);
  root_ = folder;
  while (root_.size() > 1 && root_.back() == '/') root_.pop_back();
  security_ = security;
  known_sound_.clear();
  return true;
}

bool QvaDestination::Prepare(const std::vector<std::string_view>& parts, bool folder_entry,
                             std::string& path) {
  path = root_;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (path.back() != '/') path += '/';
    path += parts[i];
    const bool last = i + 1 == parts.size();
    if (last && !folder_entry) break;
    if (IsKnownSound(path)) continue;
    if (last) {
      const plat::DWORD attributes = plat::fs::GetFileAttributes(path);
      if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        return plat::FailWith(plat::ERROR_INVALID_DATA);
      }
      break;
    }
    if (!EnsureFolder(path)) return false;
    known_sound_ = path;
  }
  return true;
}

bool QvaDestination::EnsureFolder(const std::string& path) {
  const plat::DWORD attributes = plat::fs::GetFileAttributes(path);
  if (attributes != INVALID_FILE_ATTRIBUTES) return CheckExisting(attributes);
  if (plat::GetLastError() != plat::ERROR_FILE_NOT_FOUND) return false;
  if (!plat::fs::CreateDirectory(path, security_) &&
      plat::GetLastError() != plat::ERROR_ALREADY_EXISTS) {
    return false;
  }
  // Whatever was made, by us or by someone quicker, must still be sound.
  const plat::DWORD made = plat::fs::GetFileAttributes(path);
  return made != INVALID_FILE_ATTRIBUTES && CheckExisting(made);
}

bool QvaDestination::IsKnownSound(const std::string& folder) const {
  return known_sound_.size() >= folder.size() && known_sound_.starts_with(folder) &&
         (known_sound_.size() == folder.size() || known_sound_[folder.size()] == '/');
}

}  // namespace kiln::qva::unpack
