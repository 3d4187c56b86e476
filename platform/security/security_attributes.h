#pragma once
// SecurityAttributes: the rights a newly created file or folder gets, passed
// to every creating call of platform/fs (CreateFile, CreateDirectory, ...).
// A null pointer means the system default (0666 / 0777 less the umask).
// Backup jobs create their output owner-only: OwnerOnly() gives 0600 for
// files and 0700 for folders.

#include <cstdint>

namespace plat::security {

struct SecurityAttributes {
  std::uint32_t fileMode = 0666;
  std::uint32_t folderMode = 0777;

  static constexpr SecurityAttributes OwnerOnly() { return {0600, 0700}; }
};

inline constexpr std::uint32_t kDefaultFileMode = 0666;
inline constexpr std::uint32_t kDefaultFolderMode = 0777;

constexpr std::uint32_t FileModeOf(const SecurityAttributes* attributes) {
  return attributes ? attributes->fileMode : kDefaultFileMode;
}
constexpr std::uint32_t FolderModeOf(const SecurityAttributes* attributes) {
  return attributes ? attributes->folderMode : kDefaultFolderMode;
}

}  // namespace plat::security
