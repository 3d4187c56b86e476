/*
 * Tests volume queries against scratch tmpfs and ramfs mounts and the volume holding the scratch
 * folder. The checks cover the file system name, whether ACLs and named streams are reported, the
 * root path, the network flag, free space and volume ids. GetVolumeFlags must agree with
 * GetVolumeInformation. Its answer must also change when a different file system is mounted at the
 * same place.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/fs/file_info.h"
#include "platform/fs/volume.h"
#include "support/scratch_dir.h"
#include "support/scratch_mount.h"

namespace plat::fs {
namespace {

using orvtest::ScratchDir;
using orvtest::WriteAll;

TEST(Volume, MountsReportWhatTheirFileSystemsKeep) {
  ScratchDir dir;
  orvtest::ScratchMount tmpfs(dir / "tmpfs", "tmpfs", "size=1m");
  orvtest::ScratchMount ramfs(dir / "ramfs", "ramfs");
  ORVTEST_REQUIRE_MOUNT(tmpfs);
  ORVTEST_REQUIRE_MOUNT(ramfs);
  const struct {
    std::string path;
    // The case holds a reference to its mount, so the root path is compared with that mount's own
    // path.
    const orvtest::ScratchMount& mount;
    const char* type;
    DWORD kept;
  } cases[] = {
      {tmpfs / "not/yet/made", tmpfs, "tmpfs", FILE_PERSISTENT_ACLS | FILE_NAMED_STREAMS},
      {ramfs / "file", ramfs, "ramfs", 0},
  };
  for (const auto& c : cases) {
    VolumeInformation info;
    ASSERT_TRUE(GetVolumeInformation(c.path, info)) << c.path;
    EXPECT_EQ(info.fileSystemName, c.type);
    EXPECT_EQ(info.fileSystemFlags & (FILE_PERSISTENT_ACLS | FILE_NAMED_STREAMS), c.kept) << c.type;
    // The reported root path ends with a slash.
    EXPECT_EQ(info.rootPath, c.mount.path() + "/");
    EXPECT_FALSE(info.network);
    DWORD flags = 0;
    ASSERT_TRUE(GetVolumeFlags(c.path, flags));
    EXPECT_EQ(flags, info.fileSystemFlags);
  }
}

TEST(Volume, TheCacheTellsApartALaterMountOnTheSameDevice) {
  ScratchDir dir;
  DWORD first = 0, second = 0;
  {
    orvtest::ScratchMount tmpfs(dir / "m", "tmpfs", "size=1m");
    ORVTEST_REQUIRE_MOUNT(tmpfs);
    ASSERT_TRUE(GetVolumeFlags(tmpfs.path(), first));
  }
  orvtest::ScratchMount ramfs(dir / "m", "ramfs");
  ORVTEST_REQUIRE_MOUNT(ramfs);
  ASSERT_TRUE(GetVolumeFlags(ramfs.path(), second));
  // The named-stream bit differs between tmpfs and ramfs, so reusing the earlier answer would make
  // these equal.
  EXPECT_NE(first & FILE_NAMED_STREAMS, second & FILE_NAMED_STREAMS);
}

TEST(Volume, SameVolumeIsTheSameDevice) {
  ScratchDir dir;
  WriteAll(dir / "a", "");
  WriteAll(dir / "deep/b", "");
  VolumeInformation a, b, root;
  ASSERT_TRUE(GetVolumeInformation(dir / "a", a));
  ASSERT_TRUE(GetVolumeInformation(dir / "deep/b", b));
  ASSERT_TRUE(GetVolumeInformation("/proc/self", root));
  EXPECT_EQ(a.volume_id, b.volume_id);
  EXPECT_EQ(a.rootPath, b.rootPath);
  EXPECT_NE(a.volume_id, root.volume_id);
  // /proc/self resolves to the /proc mount.
  EXPECT_EQ(root.rootPath, "/proc/");
  FileEntry entry;
  ASSERT_TRUE(GetFileEntry(dir / "a", entry));
  EXPECT_EQ(entry.volume_id, a.volume_id);
}

TEST(Volume, FreeSpaceOfASmallDisk) {
  ScratchDir dir;
  orvtest::ScratchMount small(dir / "small", "tmpfs", "size=1m");
  ORVTEST_REQUIRE_MOUNT(small);
  std::uint64_t available = 0, total = 0, free = 0;
  // The path does not exist, yet it still reports on its mount.
  ASSERT_TRUE(GetDiskFreeSpaceEx(small / "missing/file", &available, &total, &free));
  // 1u << 20 is 1 MiB, the size=1m given to the mount.
  EXPECT_EQ(total, 1u << 20);
  EXPECT_EQ(free, total);
  // 512 << 10 is 512 KiB, half of the 1 MiB disk, so free space drops to exactly total / 2.
  WriteAll(small / "half", std::string(512 << 10, 'h'));
  ASSERT_TRUE(GetDiskFreeSpaceEx(small.path(), &available, &total, &free));
  EXPECT_EQ(free, total / 2);
}

}  // namespace
}  // namespace plat::fs
