#include "folder/fs_helpers.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "platform/fs/file_info.h"
#include "platform/fs/file_operations.h"
#include "platform/fs/folder_enumerator.h"
#include "platform/fs/named_streams.h"
#include "platform/fs/volume.h"
#include "platform/security/dacl.h"
#include "platform/text/path_text.h"

namespace folderjob {
namespace {

namespace fs = plat::fs;
namespace security = plat::security;

constexpr char kSeparator = '/';

bool BothVolumesHave(const std::string& a, const std::string& b, DWORD flag) {
  DWORD flags_a = 0, flags_b = 0;
  return fs::GetVolumeFlags(a, flags_a) && fs::GetVolumeFlags(b, flags_b) && (flags_a & flag) &&
         (flags_b & flag);
}

// Creates one level; an existing folder is fine, an existing file is not.
bool CreateLevel(const std::string& folder, const security::SecurityAttributes* security) {
  if (fs::CreateDirectory(folder, security)) return true;
  if (plat::GetLastError() != plat::ERROR_ALREADY_EXISTS) return false;
  const plat::LastErrorKeeper keep;
  return fs::PathIsDirectory(folder);
}

// The non-empty parts of a relative path ("a//b/" gives a, b).
std::vector<std::string> PartsOf(const std::string& path) {
  std::vector<std::string> parts;
  for (std::size_t start = 0; start < path.size();) {
    const std::size_t end = std::min(path.find(kSeparator, start), path.size());
    if (end > start) parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// Every level below the destination, the shallowest first.
std::vector<std::string> LevelsOf(const std::string& destination,
                                  const std::string& relative_folder,
                                  const std::string& further_path) {
  std::vector<std::string> levels;
  std::string level = plat::WithTrailingSeparator(destination);
  for (const std::string* path : {&relative_folder, &further_path})
    for (const std::string& part : PartsOf(*path)) levels.push_back(level = plat::JoinPath(level, part));
  return levels;
}

// Creates the deepest level it can, or finds it existing, and gives its
// index; false when not even the first level below the destination can be
// made. A walk asks mostly for a folder whose parent it made just before:
// one call then. On any failure the level above is tried, so that the
// levels below are made (or fail) in their order, as a chain made from the
// top would; the destination itself is never made.
bool CreateDeepestPossible(const std::vector<std::string>& levels,
                           const security::SecurityAttributes* security, std::size_t& index,
                           std::string& failing_folder) {
  for (index = levels.size() - 1;; --index) {
    if (CreateLevel(levels[index], security)) return true;
    if (index == 0) {
      failing_folder = levels[index];
      return false;
    }
  }
}

}  // namespace

std::string VolumeRootOf(const std::string& path) {
  fs::VolumeInformation volume;
  if (!fs::GetVolumeInformation(path, volume)) return {};
  return plat::WithTrailingSeparator(volume.rootPath);
}

bool BothVolumesKeepAcls(const std::string& a, const std::string& b) {
  return BothVolumesHave(a, b, fs::FILE_PERSISTENT_ACLS);
}

bool BothVolumesKeepStreams(const std::string& a, const std::string& b) {
  return BothVolumesHave(a, b, fs::FILE_NAMED_STREAMS);
}

bool CreateFolderChain(const std::string& destination, const std::string& relative_folder,
                       const std::string& further_path,
                       const security::SecurityAttributes* security,
                       std::string& failing_folder) {
  if (destination.empty()) {  // never the current or the root folder by mistake
    failing_folder.clear();
    plat::SetLastError(plat::ERROR_INVALID_PARAMETER);
    return false;
  }
  const std::vector<std::string> levels = LevelsOf(destination, relative_folder, further_path);
  if (levels.empty()) return true;
  std::size_t made = 0;
  if (!CreateDeepestPossible(levels, security, made, failing_folder)) return false;
  for (++made; made < levels.size(); ++made) {
    if (!CreateLevel(levels[made], security)) {
      failing_folder = levels[made];
      return false;
    }
  }
  return true;
}

bool CopyFileSecurity(const std::string& source, const std::string& destination) {
  constexpr DWORD kDacl = security::DACL_SECURITY_INFORMATION |
                          security::PROTECTED_DACL_SECURITY_INFORMATION |
                          security::UNPROTECTED_DACL_SECURITY_INFORMATION;
  security::Dacl dacl;
  if (!security::GetNamedSecurityInfo(source, kDacl, dacl) ||
      !security::SetNamedSecurityInfo(destination, kDacl, dacl))
    return false;
  const plat::LastErrorKeeper keep;
  CopyFileTimes(source, destination);
  const DWORD attributes = fs::GetFileAttributes(source);
  if (attributes != fs::INVALID_FILE_ATTRIBUTES)
    fs::SetFileAttributes(destination, attributes);
  return true;
}

bool CopyFileTimes(const std::string& source, const std::string& destination) {
  fs::FileEntry times;
  return fs::GetFileEntry(source, times) &&
         fs::SetFileTime(destination, &times.creation_time, &times.last_access_time,
                         &times.last_write_time);
}

bool ListAlternateStreams(const std::string& path, std::vector<std::string>& names) {
  std::vector<fs::StreamInfo> streams;
  if (!fs::ListStreams(path, streams)) return false;
  for (const fs::StreamInfo& stream : streams)
    if (!stream.name.empty()) names.push_back(stream.name);
  return true;
}

DWORD SetPrivilege(const std::string& name, bool) {
  static constexpr std::array<std::string_view, 4> kKnown = {
      "SeBackupPrivilege", "SeRestorePrivilege", "SeSecurityPrivilege", "SeTakeOwnershipPrivilege"};
  for (std::string_view known : kKnown)
    if (name == known) return plat::ERROR_SUCCESS;
  return plat::ERROR_FUNCTION_FAILED;
}

std::vector<FolderEntryPath> ListFolderEntries(const std::string& folder) {
  std::vector<FolderEntryPath> entries;
  fs::FolderEnumerator enumerator;
  if (!enumerator.Open(folder)) return entries;
  fs::FileEntry entry;
  while (enumerator.Next(entry)) {
    if (entry.attributes & fs::FILE_ATTRIBUTE_REPARSE_POINT) continue;
    entries.push_back({plat::JoinPath(folder, entry.name),
                       (entry.attributes & fs::FILE_ATTRIBUTE_DIRECTORY) != 0});
  }
  return entries;
}

}  // namespace folderjob
