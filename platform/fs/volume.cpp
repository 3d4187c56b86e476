#include "platform/fs/volume.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string_view>
#include <utility>

#include "platform/base/system_path.h"
#include "platform/fs/internal/posix.h"
#include "platform/text/path_text.h"

namespace plat::fs {
namespace {

using internal::Fail;

constexpr DWORD kCaseFlags = FILE_CASE_SENSITIVE_SEARCH | FILE_CASE_PRESERVED_NAMES;

// The path itself, or its nearest parent that exists.
bool ExistingAncestor(const std::string& path, std::string& existing, struct statx& st) {
  existing = path.empty() ? "." : path;
  for (;;) {
    const SystemPath system_existing(existing);
    if (system_existing && statx(AT_FDCWD, system_existing.get(), 0,
                                 STATX_BASIC_STATS | STATX_MNT_ID, &st) == 0)
      return true;
    if ((errno != ENOENT && errno != ENOTDIR) || existing == "/" || existing == ".") return Fail();
    existing = ParentFolder(existing);
  }
}

std::uint64_t DeviceOf(const struct statx& st) {
  return (static_cast<std::uint64_t>(st.stx_dev_major) << 32) | st.stx_dev_minor;
}

// How a file system answers a query for an attribute the probe never sets.
enum class Answer { Keeps, LacksSupport, Unsure };

// ENODATA (or a value) means the file system keeps such attributes, ENOTSUP
// that it has none at all; a refusal (no permission on this file) says
// nothing about the file system.
Answer Probe(const std::string& path, const char* name) {
  const SystemPath system_path(path);
  if (!system_path) return Answer::Unsure;
  if (getxattr(system_path.get(), name, nullptr, 0) >= 0 || errno == ENODATA) return Answer::Keeps;
  return errno == ENOTSUP ? Answer::LacksSupport : Answer::Unsure;
}

// The capability flags and whether they may be cached.
std::pair<DWORD, bool> ProbeFlags(const std::string& path) {
  const Answer acls = Probe(path, "system.posix_acl_access");
  const Answer streams = Probe(path, "user.orvandel.probe");
  DWORD flags = kCaseFlags;
  if (acls != Answer::LacksSupport) flags |= FILE_PERSISTENT_ACLS;
  if (streams != Answer::LacksSupport) flags |= FILE_NAMED_STREAMS;
  return {flags, acls != Answer::Unsure && streams != Answer::Unsure};
}

// Capabilities per (device, file-system type): a device number can be
// reused by a later mount of another kind, the pair cannot be confused.
class CapabilityCache {
 public:
  DWORD FlagsOf(const std::string& path, std::uint64_t device, std::int64_t type) {
    const std::pair key{device, type};
    {
      std::lock_guard lock(mutex_);
      if (const auto found = flags_.find(key); found != flags_.end()) return found->second;
    }
    const auto [flags, certain] = ProbeFlags(path);
    if (certain) {
      std::lock_guard lock(mutex_);
      flags_.emplace(key, flags);
    }
    return flags;
  }

 private:
  std::mutex mutex_;
  std::map<std::pair<std::uint64_t, std::int64_t>, DWORD> flags_;
};

CapabilityCache& Capabilities() {
  static CapabilityCache cache;
  return cache;
}

bool IsOctal(char c) { return c >= '0' && c <= '7'; }

// Undoes the octal escapes (\040 for a blank, ...) of /proc/self/mountinfo.
std::string Unescape(std::string_view field) {
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size() && IsOctal(field[i + 1]) &&
        IsOctal(field[i + 2]) && IsOctal(field[i + 3])) {
      out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                               (field[i + 3] - '0'));
      i += 3;
    } else {
      out += field[i];
    }
  }
  return out;
}

struct Mount {
  std::string point;
  std::string type;
};

// The mount with the given id, from /proc/self/mountinfo.
bool FindMount(std::uint64_t mount_id, Mount& mount) {
  std::ifstream table("/proc/self/mountinfo");
  std::string line;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::uint64_t id = 0;
    std::string parent, device, root, point;
    if (!(fields >> id >> parent >> device >> root >> point) || id != mount_id) continue;
    const std::size_t separator = line.find(" - ");
    if (separator == std::string::npos) return false;
    std::istringstream rest(line.substr(separator + 3));
    rest >> mount.type;
    mount.point = Unescape(point);
    return true;
  }
  return false;
}

bool IsNetworkType(const std::string& type) {
  static constexpr std::array<std::string_view, 16> kNetwork = {
      "nfs",  "nfs4",      "cifs",       "smb3",       "smbfs",     "ncpfs",
      "ceph", "afs",       "9p",         "glusterfs",  "davfs",     "fuse.sshfs",
      "fuse.rclone", "fuse.s3fs", "fuse.glusterfs", "fuse.ceph"};
  for (std::string_view network : kNetwork)
    if (type == network) return true;
  return false;
}

// The file-system types (statfs magic) of the kernel's own views: process
// and kernel state, control groups, tracing, security modules, firmware
// variables, terminals. Those <linux/magic.h> lacks are spelled out.
bool IsPseudoType(std::int64_t type) {
  constexpr std::int64_t kConfigfsMagic = 0x62656570;
  constexpr std::int64_t kMqueueMagic = 0x19800202;
  constexpr std::int64_t kFuseControlMagic = 0x65735543;
  static constexpr std::array<std::int64_t, 20> kPseudo = {
      PROC_SUPER_MAGIC, SYSFS_MAGIC,         DEBUGFS_MAGIC,       TRACEFS_MAGIC,
      SECURITYFS_MAGIC, CGROUP_SUPER_MAGIC,  CGROUP2_SUPER_MAGIC, PSTOREFS_MAGIC,
      BPF_FS_MAGIC,     EFIVARFS_MAGIC,      SELINUX_MAGIC,       SMACK_MAGIC,
      BINFMTFS_MAGIC,   DEVPTS_SUPER_MAGIC,  RDTGROUP_SUPER_MAGIC, NSFS_MAGIC,
      USBDEVICE_SUPER_MAGIC, kConfigfsMagic, kMqueueMagic,        kFuseControlMagic};
  return std::find(kPseudo.begin(), kPseudo.end(), type) != kPseudo.end();
}

}  // namespace

bool IsPseudoFileSystem(const std::string& path) {
  struct statfs fs {};
  if (statfs(path.c_str(), &fs) != 0) return Fail();
  // f_type is a signed word on some architectures: the magic is its low 32 bits.
  return IsPseudoType(static_cast<std::uint32_t>(fs.f_type));
}

bool GetVolumeFlags(const std::string& path, DWORD& flags) {
  std::string existing;
  struct statx st {};
  if (!ExistingAncestor(path, existing, st)) return false;
  const SystemPath system_existing(existing);
  struct statfs fs {};
  if (!system_existing || statfs(system_existing.get(), &fs) != 0) return Fail();
  flags = Capabilities().FlagsOf(existing, DeviceOf(st), static_cast<std::int64_t>(fs.f_type));
  return true;
}

bool GetVolumeInformation(const std::string& path, VolumeInformation& info) {
  std::string existing;
  struct statx st {};
  if (!ExistingAncestor(path, existing, st) || !GetVolumeFlags(existing, info.fileSystemFlags))
    return false;
  Mount mount;
  if (!(st.stx_mask & STATX_MNT_ID) || !FindMount(st.stx_mnt_id, mount))
    return Fail(ERROR_PATH_NOT_FOUND);
  info.rootPath = mount.point.ends_with('/') ? mount.point : mount.point + "/";
  info.fileSystemName = mount.type;
  info.network = IsNetworkType(mount.type);
  info.volume_id = DeviceOf(st);
  const SystemPath system_existing(existing);
  struct statvfs vfs {};
  info.maximumComponentLength =
      system_existing && statvfs(system_existing.get(), &vfs) == 0 ? vfs.f_namemax : 255;
  return true;
}

bool GetDiskFreeSpaceEx(const std::string& path, std::uint64_t* free_to_caller,
                        std::uint64_t* total, std::uint64_t* total_free) {
  std::string existing;
  struct statx st {};
  struct statvfs vfs {};
  if (!ExistingAncestor(path, existing, st)) return false;
  const SystemPath system_existing(existing);
  if (!system_existing || statvfs(system_existing.get(), &vfs) != 0) return Fail();
  const std::uint64_t unit = vfs.f_frsize;
  if (free_to_caller) *free_to_caller = vfs.f_bavail * unit;
  if (total) *total = vfs.f_blocks * unit;
  if (total_free) *total_free = vfs.f_bfree * unit;
  return true;
}

}  // namespace plat::fs
