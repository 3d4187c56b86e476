#pragma once
// What the folder-job end-to-end tests share: a task file in the scratch
// home, a headless run of the real program, and readers for what a run
// leaves behind (generation folders, link counts, the task file, the log).

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "kiln/qve/qve_codec.h"
#include "platform/text/encoding.h"
#include "support/run_program.h"
#include "support/scratch_dir.h"
#include "support/shell.h"
#include "tasks/password.h"

namespace orvtest {

namespace fs = std::filesystem;

// A task named "T" with the given keys; sections as the task file has them.
struct FolderTask {
  std::string source;
  std::string destination;
  int type = 2;
  int encryption = 0;
  std::map<std::string, std::string> extra_task;     // more [Task] keys
  std::map<std::string, std::string> extra_options;  // more [Options] keys
  std::uint32_t exclude_attributes = 0;
  std::uint32_t include_attributes = 0xffffffff;
};

inline void WriteFolderTask(const ScratchDir& dir, const FolderTask& task) {
  std::string text = "[Task]\nName=T\nSource=" + task.source + "\nDestination=" + task.destination +
                     "\nType=" + std::to_string(task.type) +
                     "\nEncryption=" + std::to_string(task.encryption) + "\n";
  for (const auto& [key, value] : task.extra_task) text += key + "=" + value + "\n";
  char attributes[96];
  std::snprintf(attributes, sizeof attributes,
                "[Exclude]\nFileAttributes=%08x\n[Include]\nFileAttributes=%08x\n",
                task.exclude_attributes, task.include_attributes);
  text += std::string(attributes) + "[Options]\n";
  for (const auto& [key, value] : task.extra_options) text += key + "=" + value + "\n";
  WriteAll(dir / "home/Task/T.task", text);
}

// A small source below `dir` ("src": a.txt and sub/b.txt) and a task that
// backs it up into "dst".
inline FolderTask SmallSourceTask(const ScratchDir& dir) {
  WriteAll(dir / "src/a.txt", "alpha");
  WriteAll(dir / "src/sub/b.txt", std::string(50000, 'b'));
  fs::create_directories(dir / "dst");
  FolderTask task;
  task.source = dir / "src";
  task.destination = dir / "dst";
  return task;
}

inline ProgramResult RunTask(std::vector<std::string> options = {}) {
  std::vector<std::string> arguments{ORVANDEL_BINARY, "/r", "task=T"};
  arguments.insert(arguments.end(), options.begin(), options.end());
  return RunProgram(arguments);
}

// The value of `key` in the task file ("" when absent).
inline std::string TaskValue(const ScratchDir& dir, const std::string& key) {
  const std::string text = ReadAll(dir / "home/Task/T.task");
  const std::string prefix = "\n" + key + "=";
  const std::size_t at = text.find(prefix);
  if (at == std::string::npos) return {};
  const std::size_t begin = at + prefix.size();
  return text.substr(begin, text.find('\n', begin) - begin);
}

// The generation folders below `task_folder` (YYYY/MM/DD/hhmmss), oldest first.
inline std::vector<fs::path> Generations(const fs::path& task_folder) {
  std::vector<fs::path> found;
  if (!fs::is_directory(task_folder)) return found;
  for (const auto& entry : fs::recursive_directory_iterator(task_folder))
    if (entry.is_directory() && entry.path().lexically_relative(task_folder).string().size() ==
                                    std::string("YYYY/MM/DD/hhmmss").size())
      found.push_back(entry.path());
  std::sort(found.begin(), found.end());
  return found;
}

inline std::uintmax_t LinkCount(const fs::path& file) {
  std::error_code error;
  return fs::hard_link_count(file, error);
}

inline unsigned Mode(const fs::path& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 ? (status.st_mode & 07777) : 0;
}

// Every log of the scratch home, as UTF-8 text.
inline std::string AllLogs(const ScratchDir& dir) {
  std::string text;
  if (!fs::is_directory(dir / "home/Logs")) return text;
  for (const auto& entry : fs::directory_iterator(dir / "home/Logs")) {
    const std::string bytes = ReadAll(entry.path());
    std::u16string utf16(bytes.size() / 2, u'\0');
    for (std::size_t i = 0; i < utf16.size(); ++i)
      utf16[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                       static_cast<unsigned char>(bytes[2 * i + 1]) << 8);
    text += plat::Utf16ToUtf8(utf16);
  }
  return text;
}

// The regular files below `folder`, relative, sorted.
inline std::vector<std::string> FilesBelow(const fs::path& folder) {
  std::vector<std::string> files;
  if (!fs::is_directory(folder)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file()) files.push_back(entry.path().lexically_relative(folder).string());
  std::sort(files.begin(), files.end());
  return files;
}

// The plain content of the backup of a file at `stored` (its path without
// the encoding's suffix) in a task's per-file encoding (Encryption 0, 1
// QVE with `password`, 2 GZIP); a QVE file is decoded into `scratch`.
inline std::string StoredContent(const fs::path& stored, int encryption, const std::string& password,
                                 const fs::path& scratch) {
  if (encryption == 2) return Shell("gzip -dc '" + stored.string() + ".gz'");
  if (encryption != 1) return ReadAll(stored);
  kiln::QveCodec codec;
  if (codec.DecodeFile(stored.string() + ".qve", scratch, reinterpret_cast<const std::uint8_t*>(password.data()),
                       password.size()) != kiln::kQveSuccess)
    return "(not decoded)";
  return ReadAll(scratch);
}

// Holds `path` the way another program holding it open exclusively does (a
// write lease, as a file server takes for a client's locked file): every
// open of it by another process fails with a sharing violation until the
// holder lets go. A failed lease shows as an invalid holder.
class LockedFile {
 public:
  explicit LockedFile(const fs::path& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    ::signal(SIGIO, SIG_IGN);  // the kernel's request to give the file up
    if (fd_ >= 0 && ::fcntl(fd_, F_SETLEASE, F_WRLCK) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~LockedFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  LockedFile(const LockedFile&) = delete;
  LockedFile& operator=(const LockedFile&) = delete;
  bool Valid() const { return fd_ >= 0; }

 private:
  int fd_;
};

}  // namespace orvtest
