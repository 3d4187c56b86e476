// Files that change while a folder run reads them, in every form the
// folder job writes: each is skipped with 0x3ee and listed, nothing of it
// stays in the backup, the run goes on and ends with 0, and every other
// file reads back whole with a reader of its own (python's zipfile, gzip,
// the QVA and QVE decoders).
//
// The change lands between two reads of the program, every time: a
// fanotify group (permission events, which need CAP_SYS_ADMIN) holds each
// read of a marked file until the test has answered it, and changes the
// file before it lets the chosen read go on.

#include <fcntl.h>
#include <poll.h>
#include <sys/fanotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <map>
#include <random>
#include <thread>

#include <gtest/gtest.h>

#include "folder_task.h"
#include "kiln/qva/unpack/qva_unpacker.h"
#include "kiln/qve/qve_codec.h"
#include "support/shell.h"
#include "tasks/password.h"

namespace {

using namespace orvtest;

constexpr char kPassword[] = "secret";

// Changes a file from inside its reader's read: the `at`-th read of a
// marked file (counted from 1) waits until the file's change is done.
// Reads of files not marked are never held.
class ChangeOnRead {
 public:
  using Change = std::function<void(const fs::path&)>;

  ChangeOnRead()
      : group_(::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY | O_LARGEFILE)) {
    if (::pipe2(stop_, O_CLOEXEC) != 0) stop_[0] = stop_[1] = -1;
  }
  ~ChangeOnRead() {
    if (serving_.joinable()) {
      [[maybe_unused]] const ssize_t written = ::write(stop_[1], "x", 1);
      serving_.join();
    }
    // Closing the group lets any read it still holds go on.
    for (const int fd : {group_, stop_[0], stop_[1]})
      if (fd >= 0) ::close(fd);
  }
  ChangeOnRead(const ChangeOnRead&) = delete;
  ChangeOnRead& operator=(const ChangeOnRead&) = delete;

  bool Valid() const { return group_ >= 0 && stop_[0] >= 0; }
  // Before Start only.
  bool Mark(const fs::path& file, int at, Change change) {
    struct stat status {};
    if (::stat(file.c_str(), &status) != 0 ||
        ::fanotify_mark(group_, FAN_MARK_ADD, FAN_ACCESS_PERM, AT_FDCWD, file.c_str()) != 0)
      return false;
    marked_.push_back({status.st_dev, status.st_ino, file, at, std::move(change)});
    return true;
  }
  void Start() { serving_ = std::thread([this] { Serve(); }); }
  // How many marked files were changed.
  int Changed() const { return changed_; }

 private:
  struct Marked {
    dev_t device;
    ino_t inode;
    fs::path path;
    int at;
    Change change;
    int reads = 0;
  };

  void Serve() {
    alignas(fanotify_event_metadata) char buffer[4096];
    for (;;) {
      pollfd waiting[] = {{group_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
      if (::poll(waiting, 2, -1) < 0 || waiting[1].revents != 0) return;
      const ssize_t length = ::read(group_, buffer, sizeof buffer);
      if (length <= 0) continue;
      auto* event = reinterpret_cast<fanotify_event_metadata*>(buffer);
      for (ssize_t left = length; FAN_EVENT_OK(event, left); event = FAN_EVENT_NEXT(event, left)) {
        if (event->fd < 0) continue;
        Answer(event->fd);
      }
    }
  }

  // Runs the change when this read is the one chosen, then lets it go on.
  void Answer(int fd) {
    struct stat status {};
    if (::fstat(fd, &status) == 0) {
      for (Marked& file : marked_) {
        if (file.device != status.st_dev || file.inode != status.st_ino) continue;
        if (++file.reads == file.at) {
          file.change(file.path);
          ++changed_;
        }
      }
    }
    const fanotify_response allow{fd, FAN_ALLOW};
    [[maybe_unused]] const ssize_t written = ::write(group_, &allow, sizeof allow);
    ::close(fd);
  }

  int group_;
  int stop_[2];
  std::vector<Marked> marked_;
  std::atomic<int> changed_{0};
  std::thread serving_;
};

std::string RandomBytes(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(random());
  return bytes;
}

std::string LogLines(std::size_t size) {
  std::string text;
  for (int line = 0; text.size() < size; ++line)
    text += "line " + std::to_string(line) + ": all is well\n";
  text.resize(size);
  return text;
}

void WriteAt(const fs::path& file, std::size_t offset, const std::string& bytes) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0) << file;
  EXPECT_EQ(::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset)),
            static_cast<ssize_t>(bytes.size()));
  ::close(fd);
}

// Large enough that every writer reads it in more than one go (the copy
// through its chunks, below the size it copies inside the kernel), so the
// change comes after the first read, part way through the file.
constexpr std::size_t kChangingSize = 600 << 10;

// The files every run backs up: the three that change while they are
// read, and the ones that must come back whole.
struct SourceTree {
  explicit SourceTree(const ScratchDir& dir) : root(dir / "src") {
    WriteAll(root / "rewritten.bin", RandomBytes(kChangingSize, 1));
    WriteAll(root / "cut.bin", RandomBytes(kChangingSize, 2));
    WriteAll(root / "app.log", LogLines(kChangingSize));
    for (const auto& [name, bytes] : kept) WriteAll(root / name, bytes);
  }
  // Rewritten in place, cut short, grown as a log grows.
  bool MarkChanges(ChangeOnRead& changes) const {
    return changes.Mark(root / "rewritten.bin", 2,
                        [](const fs::path& p) { WriteAt(p, 0, RandomBytes(kChangingSize, 3)); }) &&
           changes.Mark(root / "cut.bin", 2,
                        [](const fs::path& p) { fs::resize_file(p, kChangingSize / 3); }) &&
           changes.Mark(root / "app.log", 2, [](const fs::path& p) {
             WriteAt(p, kChangingSize, "line n: one more\n");
           });
  }
  std::vector<std::string> ChangedPaths() const {
    return {root / "app.log", root / "cut.bin", root / "rewritten.bin"};
  }

  fs::path root;
  const std::map<std::string, std::string> kept{
      {"a.txt", "alpha"},
      {"sub/random.bin", RandomBytes(kChangingSize + 12345, 4)},
      {"sub/text.txt", LogLines(3 << 20)},
  };
};

// Every file below `folder`, by relative path, with its bytes.
std::map<std::string, std::string> TreeBelow(const fs::path& folder) {
  std::map<std::string, std::string> tree;
  for (const std::string& file : FilesBelow(folder)) tree[file] = ReadAll(folder / file);
  return tree;
}

// What each form's backup holds, read back by a reader other than the
// writer: the files below "src", by relative path.
using ReadBack = std::function<std::map<std::string, std::string>(const ScratchDir&)>;

fs::path TheOnly(const std::vector<fs::path>& found) {
  EXPECT_EQ(found.size(), 1u);
  return found.empty() ? fs::path() : found.front();
}

std::map<std::string, std::string> ZipReadBack(const ScratchDir& dir) {
  const std::vector<std::string> archives = FilesBelow(dir / "dst/T");
  EXPECT_EQ(archives.size(), 1u);
  if (archives.empty()) return {};
  const std::string archive = dir / ("dst/T/" + archives[0]);
  const std::string out = dir / "unzipped";
  EXPECT_EQ(Shell("python3 -c 'import sys, zipfile\n"
                  "with zipfile.ZipFile(sys.argv[1]) as z:\n"
                  "  print(z.testzip())\n"
                  "  z.extractall(sys.argv[2])' '" + archive + "' '" + out + "'"),
            "None\n");
  EXPECT_NE(Shell("unzip -tq '" + archive + "'").find("No errors"), std::string::npos);
  return TreeBelow(out + "/src");
}

ReadBack QvaReadBack(std::string password) {
  return [password](const ScratchDir& dir) -> std::map<std::string, std::string> {
    const std::vector<std::string> archives = FilesBelow(dir / "dst/T");
    EXPECT_EQ(archives.size(), 1u);
    if (archives.empty()) return {};
    const std::string out = dir / "unpacked";
    fs::create_directories(out);
    std::vector<kiln::qva::unpack::QvaUnpackFailure> failures;
    EXPECT_TRUE(kiln::qva::unpack::ExtractArchive(dir / ("dst/T/" + archives[0]), password, out,
                                                  false, failures));
    EXPECT_TRUE(failures.empty());
    return TreeBelow(out + "/src");
  };
}

// Per-file forms: each output decoded by `decode`; an output of another
// name (a temporary file left behind) is returned as it is, to show.
ReadBack PerFileReadBack(bool generations, std::string suffix,
                         std::function<std::string(const fs::path&)> decode) {
  return [=](const ScratchDir& dir) {
    const fs::path task_folder = dir / "dst/T";
    const fs::path root = (generations ? TheOnly(Generations(task_folder)) : task_folder) / "src";
    std::map<std::string, std::string> tree;
    for (const std::string& file : FilesBelow(root)) {
      if (suffix.empty() || file.ends_with(suffix))
        tree[file.substr(0, file.size() - suffix.size())] = decode(root / file);
      else
        tree[file] = "not an output";
    }
    return tree;
  };
}

// The names first, then each file's bytes (named, not printed: they are large).
void ExpectSameFiles(const std::map<std::string, std::string>& found,
                     const std::map<std::string, std::string>& expected) {
  std::vector<std::string> found_names, expected_names;
  for (const auto& [name, bytes] : found) found_names.push_back(name);
  for (const auto& [name, bytes] : expected) expected_names.push_back(name);
  ASSERT_EQ(found_names, expected_names);
  for (const auto& [name, bytes] : expected)
    EXPECT_TRUE(found.at(name) == bytes) << name << ": " << found.at(name).size() << " bytes, not "
                                         << bytes.size() << " as the source has";
}

std::string Gunzipped(const fs::path& gz) { return Shell("gzip -dc '" + gz.string() + "'"); }

std::string Decrypted(const fs::path& qve) {
  const fs::path out = qve.string() + ".decoded";
  kiln::QveCodec codec;
  EXPECT_EQ(codec.DecodeFile(qve, out, reinterpret_cast<const std::uint8_t*>(kPassword),
                             sizeof kPassword - 1),
            0)
      << qve;
  std::string bytes = ReadAll(out);
  fs::remove(out);
  return bytes;
}

TEST(FolderChangingSource, AFileChangedWhileReadIsLeftOutOfEveryFormAndTheRestIsWhole) {
  if (!HaveTool("unzip") || !HaveTool("python3") || !HaveTool("gzip"))
    GTEST_SKIP() << "unzip, python3 or gzip is not installed";
  const struct {
    const char* form;
    int type;
    int encryption;
    ReadBack read_back;
  } forms[] = {
      {"ZIP", 4, 0, ZipReadBack},
      {"QVA", 5, 0, QvaReadBack("")},
      {"QVA encrypted", 5, 1, QvaReadBack(kPassword)},
      {"GZIP generations", 2, 2, PerFileReadBack(true, ".gz", Gunzipped)},
      {"QVE mirror", 1, 1, PerFileReadBack(false, ".qve", Decrypted)},
      {"mirror", 1, 0, PerFileReadBack(false, "", ReadAll)},
      {"generations", 2, 0, PerFileReadBack(true, "", ReadAll)},
  };
  for (const auto& form : forms) {
    SCOPED_TRACE(form.form);
    ScratchDir dir;
    const SourceTree source(dir);
    fs::create_directories(dir / "dst");
    FolderTask task;
    task.source = source.root;
    task.destination = dir / "dst";
    task.type = form.type;
    task.encryption = form.encryption;
    task.extra_task["Password"] = tasks::ScramblePassword(kPassword);
    WriteFolderTask(dir, task);

    ProgramResult result;
    {
      ChangeOnRead changes;
      if (!changes.Valid()) GTEST_SKIP() << "fanotify permission events need CAP_SYS_ADMIN";
      ASSERT_TRUE(source.MarkChanges(changes));
      changes.Start();
      result = RunTask();
      EXPECT_EQ(changes.Changed(), 3) << "a file was not read twice";
    }
    EXPECT_EQ(result.exit_status, 0) << result.out << result.err;
    for (const std::string& changed : source.ChangedPaths())
      EXPECT_NE(result.out.find("skipped 0x000003ee " + changed + "\n"), std::string::npos)
          << result.out;
    EXPECT_NE(result.out.find(": completed with skipped files: 6 files, "), std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find(" bytes, 3 skipped, "), std::string::npos) << result.out;
    ExpectSameFiles(form.read_back(dir), source.kept);
  }
}

}  // namespace
