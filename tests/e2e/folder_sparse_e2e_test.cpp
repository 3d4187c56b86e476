// Sparse files through mirror (type 1) and generation (type 2) tasks run by
// the real program: the copy keeps the holes of its source.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "folder_task.h"

namespace {

using namespace orvtest;

// 200 MiB logical size, with the data block placed halfway in at 100 MiB so holes lie on both
// sides.
constexpr std::uint64_t kSize = std::uint64_t{200} << 20;
constexpr std::uint64_t kDataAt = std::uint64_t{100} << 20;
const std::string kData(4096, 'd');

// Bytes actually on disk: st_blocks counts 512-byte units whatever the file system's block size,
// and a failed stat gives 0.
std::uint64_t Allocated(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_blocks) * 512 : 0;
}

// 200 MiB of which 4 KiB are data; false when the file system fills the hole.
bool MakeSparse(const fs::path& path) {
  fs::create_directories(path.parent_path());
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // ftruncate makes the whole 200 MiB a hole and pwrite fills just 4 KiB of it; any short write or
  // failed call gives false.
  const bool made = fd >= 0 && ::ftruncate(fd, static_cast<off_t>(kSize)) == 0 &&
                    ::pwrite(fd, kData.data(), kData.size(), static_cast<off_t>(kDataAt)) ==
                        static_cast<ssize_t>(kData.size());
  if (fd >= 0) ::close(fd);
  // Under 1 MiB allocated for 200 MiB of size proves the file system kept the holes.
  return made && Allocated(path) < (1 << 20);
}

std::string Around(const fs::path& path) {
  std::string bytes(kData.size() + 2, 'x');
  const int fd = ::open(path.c_str(), O_RDONLY);
  // Reads 4098 bytes starting one byte before the data, so a kept hole shows as a zero byte on
  // each side of the 4 KiB block.
  const ssize_t got = fd < 0 ? -1 : ::pread(fd, bytes.data(), bytes.size(), static_cast<off_t>(kDataAt - 1));
  if (fd >= 0) ::close(fd);
  return got == static_cast<ssize_t>(bytes.size()) ? bytes : std::string();
}

TEST(FolderSparse, MirrorAndGenerationCopiesKeepTheHoles) {
  for (const int type : {1, 2}) {
    SCOPED_TRACE(type);
    ScratchDir dir;
    if (!MakeSparse(dir / "src/sparse.img")) GTEST_SKIP() << "no sparse files on this file system";
    fs::create_directories(dir / "dst");
    FolderTask task;
    task.source = dir / "src";
    task.destination = dir / "dst";
    task.type = type;
    WriteFolderTask(dir, task);
    const ProgramResult run = RunTask();
    ASSERT_EQ(run.exit_status, 0) << run.out << run.err;
    const std::vector<fs::path> generations = Generations(dir / "dst/T");
    // A mirror copies into dst/T/src; a generation task's first generation folder holds it, and
    // at(0) throws if the run made none.
    const fs::path copy = type == 1 ? fs::path(dir / "dst/T/src/sparse.img") : generations.at(0) / "src/sparse.img";
    EXPECT_EQ(fs::file_size(copy), kSize);
    EXPECT_LE(Allocated(copy), std::uint64_t{1} << 20);
    EXPECT_EQ(Around(copy), std::string(1, '\0') + kData + std::string(1, '\0'));
  }
}

}  // namespace
