#pragma once
// Volumes: the mounted file system a path lies on and what it can keep.
// A volume is a mount; two paths are on the same volume when their files
// have the same device (volume_id). A path that does not exist yet is
// answered for its nearest existing parent folder, so a destination can be
// asked about before it is made.
//
//   GetVolumeFlags(path, flags)        FILE_PERSISTENT_ACLS when the file system keeps
//                                      POSIX ACLs, FILE_NAMED_STREAMS when it keeps user
//                                      extended attributes; probed once per file system
//                                      and device, then cached (cheap enough per file)
//   GetVolumeInformation(path, info)   flags, mount point, file-system name, network
//   GetDiskFreeSpaceEx(path, ...)      bytes free for the caller, in all, free in all
//   IsPseudoFileSystem(path)           whether the kernel makes the files there up
//
// A network file system (NFS, SMB/CIFS, sshfs, ...) is what a UNC path is on
// Windows.

#include <cstdint>
#include <string>

#include "platform/base/error.h"

namespace plat::fs {

inline constexpr DWORD FILE_CASE_SENSITIVE_SEARCH = 0x00000001;
inline constexpr DWORD FILE_CASE_PRESERVED_NAMES = 0x00000002;
inline constexpr DWORD FILE_PERSISTENT_ACLS = 0x00000008;
inline constexpr DWORD FILE_NAMED_STREAMS = 0x00040000;

struct VolumeInformation {
  std::string rootPath;        // the mount point, ending in "/"
  std::string fileSystemName;  // as mounted: "ext4", "tmpfs", "nfs4", "fuse.sshfs", ...
  std::uint64_t volume_id = 0;  // the device, as in FileRecord
  DWORD fileSystemFlags = 0;
  DWORD maximumComponentLength = 0;
  bool network = false;
};

bool GetVolumeFlags(const std::string& path, DWORD& flags);
bool GetVolumeInformation(const std::string& path, VolumeInformation& info);
bool GetDiskFreeSpaceEx(const std::string& path, std::uint64_t* free_to_caller,
                        std::uint64_t* total, std::uint64_t* total_free);

// True when `path` lies on a file system whose files the kernel makes up
// from its own state as they are read (proc, sysfs, debugfs, cgroup, ...):
// their sizes and times are invented, reading some of them blocks or has
// side effects, and none holds data of the user's. False also when `path`
// cannot be looked at.
bool IsPseudoFileSystem(const std::string& path);

}  // namespace plat::fs
