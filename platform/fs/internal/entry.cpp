#include "platform/fs/internal/entry.h"

#include <fcntl.h>

#include <array>

namespace plat::fs::internal {
namespace {

constexpr unsigned kStatMask = STATX_BASIC_STATS | STATX_BTIME;
constexpr std::size_t kMarkSize = 16;

DWORD TypeAttributes(const struct statx& st) {
  if (S_ISDIR(st.stx_mode)) return FILE_ATTRIBUTE_DIRECTORY;
  if (IsSpecialFile(st.stx_mode)) return FILE_ATTRIBUTE_SYSTEM;
  return 0;
}

// Size and last-write time, as the mark records them (little-endian).
std::array<unsigned char, kMarkSize> MarkValue(const struct statx& st) {
  std::array<unsigned char, kMarkSize> value{};
  const std::uint64_t fields[2] = {st.stx_size, FileTimeOf(st.stx_mtime)};
  for (std::size_t i = 0; i < kMarkSize; ++i)
    value[i] = static_cast<unsigned char>(fields[i / 8] >> (8 * (i % 8)));
  return value;
}

void FillTimes(const struct statx& st, FileRecord& info) {
  info.creation_time = CreationTimeOf(st);
  info.last_access_time = FileTimeOf(st.stx_atime);
  info.last_write_time = FileTimeOf(st.stx_mtime);
}

void FillIdentity(const struct statx& st, FileRecord& info) {
  info.volume_id = (static_cast<std::uint64_t>(st.stx_dev_major) << 32) | st.stx_dev_minor;
  info.file_id = st.stx_ino;
  info.link_count = st.stx_nlink;
}

// A link whose target is missing or loops: an empty file that cannot be opened.
void FillDanglingLink(const struct statx& link, FileRecord& info) {
  info = {};
  info.attributes = FILE_ATTRIBUTE_REPARSE_POINT;
  FillTimes(link, info);
  FillIdentity(link, info);
}

}  // namespace

void FillFromStat(const struct statx& st, const FileRef& file, FileRecord& info) {
  DWORD attributes = TypeAttributes(st);
  if (!(st.stx_mode & S_IWUSR)) attributes |= FILE_ATTRIBUTE_READONLY;
  if (S_ISREG(st.stx_mode) && !ArchiveMarkIsCurrent(file, st)) attributes |= FILE_ATTRIBUTE_ARCHIVE;
  info.attributes = attributes;
  FillTimes(st, info);
  info.size = S_ISREG(st.stx_mode) ? st.stx_size : 0;
  info.mode = st.stx_mode & 07777;
  FillIdentity(st, info);
}

bool DescribeEntry(int dirfd, const char* name, const char* path, FileRecord& info) {
  const FileRef file = dirfd == AT_FDCWD ? FileRef{-1, path} : FileRef{-1, path, dirfd, name};
  struct statx st {};
  if (statx(dirfd, name, AT_SYMLINK_NOFOLLOW, kStatMask, &st) != 0) return Fail();
  if (!S_ISLNK(st.stx_mode)) {
    FillFromStat(st, file, info);
    return true;
  }
  struct statx target {};
  if (statx(dirfd, name, 0, kStatMask, &target) != 0) {
    FillDanglingLink(st, info);
    return true;
  }
  FillFromStat(target, file, info);
  info.attributes |= FILE_ATTRIBUTE_REPARSE_POINT;
  return true;
}

void CompleteAttributes(std::string_view name, FileRecord& info) {
  if (IsHiddenName(name)) info.attributes |= FILE_ATTRIBUTE_HIDDEN;
  if (info.attributes == 0) info.attributes = FILE_ATTRIBUTE_NORMAL;
}

bool IsHiddenName(std::string_view name) {
  return name.size() > 1 && name[0] == '.' && name != "..";
}

bool ArchiveMarkIsCurrent(const FileRef& file, const struct statx& st) {
  std::array<unsigned char, kMarkSize> stored{};
  const ssize_t got = GetAttribute(file, kArchiveMark, stored.data(), stored.size());
  return got == static_cast<ssize_t>(kMarkSize) && stored == MarkValue(st);
}

bool WriteArchiveMark(const FileRef& file, const struct statx& st) {
  const auto value = MarkValue(st);
  return SetAttribute(file, kArchiveMark, value.data(), value.size()) == 0 || Fail();
}

bool RemoveArchiveMark(const FileRef& file) {
  return RemoveAttribute(file, kArchiveMark) == 0 || errno == ENODATA || errno == ENOTSUP || Fail();
}

}  // namespace plat::fs::internal
