// The disc job run headless by the real program, on virtual recorders (a
// folder of queue and medium files) and on the image-only drives: discs
// spanned first fit, files skipped or moved on, the per-file modes, media
// of the wrong type, erasing, write and verification errors, test mode, ISO
// files, and cancels. Every disc and image is read back with libudfread and
// 7-Zip and compared with its sources.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "kiln/qve/qve_codec.h"
#include "platform/fs/file_info.h"
#include "platform/text/encoding.h"
#include "folder_task.h"
#include "platform/support/udf_readback.h"
#include "support/run_program.h"
#include "support/scratch_mount.h"
#include "support/scratch_dir.h"
#include "tasks/password.h"

namespace {

namespace fs = std::filesystem;
using orvtest::ProgramResult;
using orvtest::ReadAll;
using orvtest::RunProgramOnTerminal;
using orvtest::WriteAll;

constexpr char kDrive[] = "drive=Virtual d";
constexpr char kImageDrive[] = "drive=Image DVD+R 4.7GB";
constexpr char kPassword[] = "disc-secret";
constexpr std::size_t kBlock = 2048;
// A virtual medium file: a text header, then the image written to it.
constexpr std::size_t kMediumHeader = 2048;
// A virtual disc of 2600 sectors takes 2600 - 512 blocks of files and file system.
constexpr char kSmallDisc[] = "DVD+R 2600";

// Bytes that do not repeat (nor compress) within a file.
std::string Bytes(std::size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  std::uint32_t x = seed * 2654435761u + 1;
  for (char& c : bytes) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    c = static_cast<char>(x);
  }
  return bytes;
}

struct DiscTree {
  std::map<std::string, std::string> files;  // path on the disc -> content
  std::set<std::string> folders;
  std::map<std::string, std::string> modified;  // 7-Zip's "Modified" of each item
};

class DiscJobE2e : public ::testing::Test {
 public:
  void SetUp() override {
    fs::create_directories(drives_);
    setenv("ORVANDEL_VIRTUAL_RECORDER", drives_.c_str(), 1);
  }
  void TearDown() override { unsetenv("ORVANDEL_VIRTUAL_RECORDER"); }

  // The medium queue of drive "d".
  void Queue(const std::string& lines) { WriteAll(drives_ + "/d.queue", lines); }

  // src/<root>/<relative> with `content`; the roots are walked in the
  // order they are first named, which fixes the order of placement.
  std::string AddFile(const std::string& root, const std::string& relative, std::string content) {
    const std::string path = dir_ / ("src/" + root + "/" + relative);
    WriteAll(path, content);
    if (std::find(roots_.begin(), roots_.end(), root) == roots_.end()) roots_.push_back(root);
    sources_["/T/" + root + "/" + relative] = std::move(content);
    return path;
  }

  void WriteTask(int type, int encryption = 0) {
    std::string sources;
    for (const std::string& root : roots_) sources += (sources.empty() ? "" : ";") + (dir_ / ("src/" + root));
    std::string text = "[Task]\nName=T\nSource=" + sources + "\nType=" + std::to_string(type) +
                       "\nEncryption=" + std::to_string(encryption) + "\n";
    if (encryption == 1) text += "Password=" + tasks::ScramblePassword(kPassword) + "\n";
    text += "[Exclude]\nFileAttributes=00000000\n[Include]\nFileAttributes=ffffffff\n[Options]\n";
    WriteAll(dir_ / "home/Task/T.task", text);
  }

  // The program with `options`, under `descriptors` open files at most
  // (0: the test's own limit).
  static ProgramResult Run(std::vector<std::string> options, int descriptors = 0) {
    std::vector<std::string> arguments{ORVANDEL_BINARY, "/r", "task=T"};
    if (descriptors > 0)
      arguments.insert(arguments.begin(), {"/bin/sh", "-c", "ulimit -n " + std::to_string(descriptors) +
                                                                " && exec \"$@\"", "sh"});
    arguments.insert(arguments.end(), options.begin(), options.end());
    return orvtest::RunProgram(arguments);
  }

  // An ISO run on the image-only drive into a new image folder: the run,
  // and the one image it saved ("" when there is none or more). Run's
  // `descriptors` as below.
  ProgramResult RunToImage(const std::vector<std::string>& options, std::string* image,
                           int descriptors = 0) {
    const std::string images = dir_ / ("images" + std::to_string(++image_runs_));
    fs::create_directories(images);
    std::vector<std::string> all{kImageDrive, "image_dir=" + images};
    all.insert(all.end(), options.begin(), options.end());
    const ProgramResult run = Run(all, descriptors);
    std::vector<std::string> saved;
    for (const auto& entry : fs::directory_iterator(images)) saved.push_back(entry.path());
    *image = saved.size() == 1 ? saved[0] : std::string();
    return run;
  }

  // Runs the ISO task over the sources as they stand and reads the one
  // image back whole; `image` names it for the caller's own looks.
  void ImageHoldsTheSources(std::string& image) {
    WriteTask(3);
    const ProgramResult run = RunToImage({}, &image);
    ASSERT_EQ(run.exit_status, 0) << run.out << run.err;
    ASSERT_FALSE(image.empty());
    EXPECT_EQ(Decoded(ReadBack(image)), sources_);
  }

  // The images of the written media ejected from drive "d", in order.
  std::vector<std::string> WrittenDiscs() const {
    std::vector<std::string> images;
    for (int n = 1; fs::exists(drives_ + "/d.ejected." + std::to_string(n)); ++n) {
      const std::string image = EjectedImage(n);
      if (!image.empty()) images.push_back(image);
    }
    return images;
  }

  // The image on the n-th medium ejected from drive "d", saved as a file;
  // "" when the medium was never written.
  std::string EjectedImage(int n) const {
    const std::string bytes = ReadAll(drives_ + "/d.ejected." + std::to_string(n));
    if (bytes.find("\nblank=0\n") > kMediumHeader) return "";
    const std::string image = dir_ / ("disc" + std::to_string(n) + ".iso");
    WriteAll(image, bytes.substr(kMediumHeader));
    return image;
  }

  // Every file of an image as 7-Zip extracts it, by its path on the disc.
  std::map<std::string, std::string> ExtractedBy7Zip(const std::string& image) const {
    const fs::path out = dir_ / "7zip-out";
    fs::remove_all(out);
    const auto extracted =
        orvtest::udf::Run(orvtest::udf::SevenZip() + " x -y '-o" + out.string() + "' '" + image + "'");
    EXPECT_EQ(extracted.status, 0) << extracted.output;
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(out))
      if (entry.is_regular_file()) files["/" + entry.path().lexically_relative(out).string()] = ReadAll(entry.path());
    return files;
  }

  bool RunRecorded() const { return ReadAll(dir_ / "home/Task/T.task").find("LastBackup=2") != std::string::npos; }

  // The tree of an image as libudfread reads it; 7-Zip must list the same
  // items.
  DiscTree ReadBack(const std::string& image) const {
    DiscTree tree;
    for (const auto& [path, entry] : orvtest::udf::ReadWithUdfread(image, true)) {
      if (entry.directory) {
        tree.folders.insert(path);
      } else {
        tree.files[path] = entry.content;
      }
    }
    EXPECT_FALSE(tree.files.empty()) << image << " cannot be read by libudfread";
    if (orvtest::udf::SevenZip().empty()) {
      ADD_FAILURE() << "7-Zip (7zz) is not installed";
      return tree;
    }
    std::set<std::string> by_udfread, by_7zip;
    for (const auto& [path, content] : tree.files) by_udfread.insert(path);
    by_udfread.insert(tree.folders.begin(), tree.folders.end());
    for (const auto& [path, properties] : orvtest::udf::SevenZipList(image)) {
      by_7zip.insert("/" + path);
      tree.modified["/" + path] = properties.count("Modified") ? properties.at("Modified") : "";
    }
    EXPECT_EQ(by_7zip, by_udfread) << image;
    return tree;
  }

  // The paths of `tree`'s files with their content as the sources have it
  // (QVE decoded, GZIP inflated by Python).
  std::map<std::string, std::string> Decoded(const DiscTree& tree) const {
    std::map<std::string, std::string> files;
    for (const auto& [path, content] : tree.files) {
      if (path.ends_with(".qve")) {
        const std::string qve = dir_ / "decode.qve", plain = dir_ / "decode.out";
        WriteAll(qve, content);
        kiln::QveCodec codec;
        const auto* key = reinterpret_cast<const std::uint8_t*>(kPassword);
        EXPECT_EQ(codec.DecodeFile(qve, plain, key, sizeof kPassword - 1), kiln::kQveSuccess) << path;
        files[path.substr(0, path.size() - 4)] = ReadAll(plain);
      } else if (path.ends_with(".gz")) {
        const std::string gz = dir_ / "decode.gz", plain = dir_ / "decode.out";
        WriteAll(gz, content);
        const auto result = orvtest::udf::Run("python3 -c 'import gzip,sys; open(sys.argv[2],\"wb\").write("
                                              "gzip.open(sys.argv[1]).read())' '" + gz + "' '" + plain + "'");
        EXPECT_EQ(result.status, 0) << path << ": " << result.output;
        files[path.substr(0, path.size() - 3)] = ReadAll(plain);
      } else {
        files[path] = content;
      }
    }
    return files;
  }

  // The sources that went on the discs, by their disc path.
  std::map<std::string, std::string> Sources(const std::set<std::string>& paths) const {
    std::map<std::string, std::string> chosen;
    for (const std::string& path : paths) chosen[path] = sources_.at(path);
    return chosen;
  }

  // Nothing a run made is left in the working folder.
  std::vector<std::string> WorkingFolderLeftovers() const {
    std::vector<std::string> left;
    const std::string temp = dir_ / "home/Temp";
    if (!fs::exists(temp)) return left;
    for (const auto& entry : fs::recursive_directory_iterator(temp))
      if (entry.path().filename() != ".orvandel-working-folder") left.push_back(entry.path());
    return left;
  }

  // Whether another program could take drive "d" now.
  bool DriveFree() const {
    const int fd = open((drives_ + "/d.lock").c_str(), O_RDWR | O_CREAT, 0600);
    if (fd < 0) return false;
    const bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
    close(fd);
    return free;
  }

  orvtest::ScratchDir dir_;
  const std::string drives_ = dir_ / "drives";
  std::vector<std::string> roots_;
  std::map<std::string, std::string> sources_;
  int image_runs_ = 0;
};

// Disc 1 takes a; b does not fit beside it and opens disc 2; c fits on
// neither and opens disc 3; the small d and e still go on disc 1. huge needs
// more than a whole disc and is skipped with 112. The source folder's time
// is carried to its folder on the disc.
TEST_F(DiscJobE2e, SpansThreeDiscsFirstFitAndSkipsAFileLargerThanADisc) {
  Queue(std::string(kSmallDisc) + "\n" + kSmallDisc + "\n" + kSmallDisc + "\n");
  AddFile("s1", "a.bin", Bytes(800 * kBlock, 1));
  AddFile("s2", "b.bin", Bytes(1300 * kBlock, 2));
  AddFile("s3", "c.bin", Bytes(1300 * kBlock, 3));
  AddFile("s4", "d.bin", Bytes(400 * kBlock, 4));
  AddFile("s4", "sub/e.txt", "small");
  const std::string huge = AddFile("s5", "huge.bin", std::string(2600 * kBlock, 'h'));
  sources_.erase("/T/s5/huge.bin");
  // 2021-03-04 05:06:07 UTC
  const timespec times[2] = {{1614834367, 0}, {1614834367, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, (dir_ / "src/s4/sub").c_str(), times, 0), 0);
  WriteTask(0);

  const ProgramResult run = Run({kDrive, "confirm=off"});
  ASSERT_EQ(run.exit_status, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("skipped 0x00000070 " + huge), std::string::npos) << run.out;

  const std::vector<std::string> discs = WrittenDiscs();
  ASSERT_EQ(discs.size(), 3u);
  const std::set<std::string> expected[] = {
      {"/T/s1/a.bin", "/T/s4/d.bin", "/T/s4/sub/e.txt"}, {"/T/s2/b.bin"}, {"/T/s3/c.bin"}};
  for (std::size_t n = 0; n < discs.size(); ++n) {
    const DiscTree tree = ReadBack(discs[n]);
    EXPECT_EQ(Decoded(tree), Sources(expected[n])) << "disc " << n + 1;
    if (n == 0) {
      EXPECT_EQ(tree.modified.at("/T/s4/sub").substr(0, 19), "2021-03-04 05:06:07");
    }
  }
  EXPECT_TRUE(WorkingFolderLeftovers().empty());
}

// Disc 1 is left with room for x by the block estimate, but x's own folder
// and file entry take the blocks the estimate does not count: x does not
// fit once added and goes on disc 2 instead.
TEST_F(DiscJobE2e, AFileThatPassesTheEstimateButNotTheRealCountMovesOn) {
  // The blocks disc 1 uses with a alone, from a first run's log.
  Queue(kSmallDisc);
  AddFile("s1", "a.bin", Bytes(800 * kBlock, 1));
  WriteTask(0);
  ASSERT_EQ(Run({kDrive, "confirm=off"}).exit_status, 0);
  std::smatch used, limit;
  const std::string log = orvtest::AllLogs(dir_);
  ASSERT_TRUE(std::regex_search(log, used, std::regex("Used Blocks: (\\d+)"))) << log;
  ASSERT_TRUE(std::regex_search(log, limit, std::regex("Free Blocks: (\\d+)"))) << log;
  const int room = std::stoi(limit[1]) - std::stoi(used[1]);

  fs::remove_all(drives_);
  fs::remove_all(dir_ / "home/Logs");
  fs::create_directories(drives_);
  Queue(std::string(kSmallDisc) + "\n" + kSmallDisc + "\n");
  // needs (room - 2) + 1 blocks by the estimate: one less than the room.
  AddFile("s2", "x.bin", Bytes((static_cast<std::size_t>(room) - 2) * kBlock, 9));
  WriteTask(0);
  const ProgramResult run = Run({kDrive, "confirm=off"});
  ASSERT_EQ(run.exit_status, 0) << run.out << run.err;
  // Disc 1 was as in the first run when x was tried: x passed the estimate.
  std::smatch used_again;
  const std::string second_log = orvtest::AllLogs(dir_);
  ASSERT_TRUE(std::regex_search(second_log, used_again, std::regex("Used Blocks: (\\d+)")));
  EXPECT_EQ(used_again[1], used[1]);
  const std::vector<std::string> discs = WrittenDiscs();
  ASSERT_EQ(discs.size(), 2u);
  EXPECT_EQ(Decoded(ReadBack(discs[0])), Sources({"/T/s1/a.bin"}));
  EXPECT_EQ(Decoded(ReadBack(discs[1])), Sources({"/T/s2/x.bin"}));
}

// Each per-file mode, as ISO image files of the image-only drive saved in
// image_dir: DIR/T-<start time>-1.iso holding every file, encrypted or
// compressed as the task says.
TEST_F(DiscJobE2e, EveryPerFileModeReadsBackEqualFromAnIsoImage) {
  AddFile("docs", "a.txt", "alpha");
  AddFile("docs", "sub/b.bin", Bytes(70000, 5));
  AddFile("docs", "empty", "");
  for (const int mode : {0, 1, 2}) {
    SCOPED_TRACE(mode);
    const std::string images = dir_ / ("images" + std::to_string(mode));
    fs::create_directories(images);
    WriteTask(3, mode);
    const ProgramResult run = Run({kImageDrive, "image_dir=" + images});
    ASSERT_EQ(run.exit_status, 0) << run.out << run.err;
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(images)) names.push_back(entry.path().filename());
    ASSERT_EQ(names.size(), 1u);
    EXPECT_TRUE(std::regex_match(names[0], std::regex("T-\\d{14}-1\\.iso"))) << names[0];
    const DiscTree tree = ReadBack(images + "/" + names[0]);
    const char* const suffix[] = {"", ".qve", ".gz"};
    EXPECT_EQ(tree.files.count(std::string("/T/docs/a.txt") + suffix[mode]), 1u);
    EXPECT_EQ(Decoded(tree), sources_);
  }
  EXPECT_TRUE(WorkingFolderLeftovers().empty());
}

// Media runs that end at a disc: each row queues its media and tells what
// the output must say and which discs were written.
TEST_F(DiscJobE2e, MediaProblemsEndTheRunOrAreHandledWithoutAQuestion) {
  const struct {
    const char* name;
    std::string queue;
    int exit_status;
    std::size_t written;  // discs written and readable
    const char* says;     // in the program's output
  } cases[] = {
      // A rewritable medium that holds an earlier disc is erased without asking.
      {"erase", "DVD-RW 2600 written\nDVD-RW 2600 written\nDVD-RW 2600 written\n", 0, 3, nullptr},
      // Disc 2 on a CD-R: ejected, and the DVD+R it needs asked for by name.
      {"wrong type", std::string(kSmallDisc) + "\nCD-R 2600\n", 1, 1, "DVD+Rを挿入してください。"},
      // The write of disc 2 fails: the run ends, disc 3 is never asked for.
      {"write error", std::string(kSmallDisc) + "\nDVD+R 2600 write-error=100\n" + kSmallDisc + "\n", 1, 1,
       nullptr},
      // The drive's verification finds the block stored wrong.
      {"verification", std::string("DVD+R 2600 corrupt=300\n"), 1, 0, nullptr},
  };
  AddFile("s1", "a.bin", Bytes(800 * kBlock, 1));
  AddFile("s2", "b.bin", Bytes(1300 * kBlock, 2));
  AddFile("s3", "c.bin", Bytes(1300 * kBlock, 3));
  WriteTask(0);
  const std::set<std::string> first_disc = {"/T/s1/a.bin"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(drives_);
    fs::create_directories(drives_);
    Queue(c.queue);
    const ProgramResult run = Run({kDrive, "confirm=off", "reset_archive=on"});
    EXPECT_EQ(run.exit_status, c.exit_status) << run.out << run.err;
    if (c.says) {
      EXPECT_NE((run.out + run.err).find(c.says), std::string::npos) << run.out << run.err;
    }
    EXPECT_EQ((run.out + run.err).find("メディアの内容を消去しますか"), std::string::npos);
    const std::vector<std::string> discs = WrittenDiscs();
    ASSERT_GE(discs.size(), c.written);
    if (c.written > 0) {
      EXPECT_EQ(Decoded(ReadBack(discs[0])), Sources(first_disc));
    }
    // Only the files of written discs count as backed up.
    for (const auto& [path, content] : sources_) {
      const std::string source = dir_ / ("src" + path.substr(2));
      const bool on_written_disc = path == "/T/s1/a.bin" ? c.written >= 1 : c.exit_status == 0;
      EXPECT_EQ((plat::fs::GetFileAttributes(source) & plat::fs::FILE_ATTRIBUTE_ARCHIVE) == 0,
                on_written_disc)
          << path;
      // The next case starts from unmarked files again.
      plat::fs::SetFileAttributes(source, plat::fs::GetFileAttributes(source) |
                                              plat::fs::FILE_ATTRIBUTE_ARCHIVE);
    }
    EXPECT_TRUE(WorkingFolderLeftovers().empty());
    EXPECT_TRUE(DriveFree());
  }
}

// A libburn "stdio:" drive writes the disc into a plain file.
TEST_F(DiscJobE2e, StdioDriveWritesAnImageThatReadsBackEqual) {
  const std::string image = dir_ / "stdio-disc.img";
  setenv("ORVANDEL_STDIO_RECORDER", image.c_str(), 1);
  AddFile("docs", "a.txt", "alpha");
  AddFile("docs", "sub/b.bin", Bytes(70000, 5));
  WriteTask(0);
  const ProgramResult run = Run({"drive=stdio " + image, "confirm=off"});
  unsetenv("ORVANDEL_STDIO_RECORDER");
  ASSERT_EQ(run.exit_status, 0) << run.out << run.err;
  EXPECT_EQ(Decoded(ReadBack(image)), sources_);
}

// Test mode only opens every file: no medium is needed or touched.
TEST_F(DiscJobE2e, TestModeNeedsNoMedium) {
  Queue("");
  AddFile("s1", "a.txt", "alpha");
  WriteTask(0);
  const ProgramResult run = Run({kDrive, "test_mode=on"});
  EXPECT_EQ(run.exit_status, 0) << run.out << run.err;
  EXPECT_TRUE(WrittenDiscs().empty());
  EXPECT_FALSE(fs::exists(drives_ + "/d.ejected.1"));
}

// A SIGTERM while files are encrypted for placement, and while a disc is
// written slowly: the run ends cancelled, its temporary files are gone and
// the drive is free again.
TEST_F(DiscJobE2e, CancelLeavesNoTemporaryFilesAndFreesTheDrive) {
  const struct {
    const char* name;
    int encryption;
    std::string queue;
    std::function<bool(const DiscJobE2e&)> ready;
  } cases[] = {
      {"placement", 1, kSmallDisc,
       [](const DiscJobE2e& test) {
         for (const std::string& path : test.WorkingFolderLeftovers())
           if (fs::path(path).filename().string().starts_with("QVE")) return true;
         return false;
       }},
      {"write", 0, "DVD+R 2600 slow=400",
       [](const DiscJobE2e& test) {
         return fs::exists(test.drives_ + "/d.medium") &&
                fs::file_size(test.drives_ + "/d.medium") > 2048 + 4 * 65536;
       }},
  };
  AddFile("s1", "a.bin", Bytes(1600 * kBlock, 1));
  // Many files keep the placement busy long enough to be caught at it.
  for (int i = 0; i < 300; ++i) AddFile("many", "f" + std::to_string(i), Bytes(8000, i));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(drives_);
    fs::create_directories(drives_);
    Queue(c.queue);
    WriteTask(0, c.encryption);
    const ProgramResult run = orvtest::RunProgramAndSignal(
        {ORVANDEL_BINARY, "/r", "task=T", kDrive, "confirm=off"}, SIGTERM,
        [&] { return c.ready(*this); });
    EXPECT_EQ(run.exit_status, 4) << run.out << run.err;
    EXPECT_TRUE(WorkingFolderLeftovers().empty());
    EXPECT_TRUE(DriveFree());
  }
}

// Without staging the image is read from the sources when it is saved:
// 1,500 files under the usual limit of 1,024 open files are all on it,
// none skipped for want of a descriptor (4).
TEST_F(DiscJobE2e, WithoutStagingMoreFilesThanDescriptorsAreAllStored) {
  for (int i = 0; i < 1500; ++i) AddFile("many", "f" + std::to_string(i), "file " + std::to_string(i));
  WriteTask(3);
  std::string image;
  const ProgramResult run = RunToImage({"staging=off"}, &image, 1024);
  ASSERT_EQ(run.exit_status, 0) << run.out << run.err;
  EXPECT_EQ(run.out.find("skipped 0x"), std::string::npos) << run.out;
  ASSERT_FALSE(image.empty());
  EXPECT_EQ(Decoded(ReadBack(image)), sources_);
}

// A file changed by another program after it was laid out, while the disc
// is written: with staging the disc holds the version read when it was
// placed; without, the disc is written from the sources, finds the change
// and lists the file with 0x3EE (its data there is zeros, never a mix).
// Either way the file keeps its archive attribute, so that the next run
// that takes only files with the attribute backs it up again; the others
// are marked backed up.
TEST_F(DiscJobE2e, AFileChangedAfterItWasPlacedIsListedOrKeptAsReadAndNeverMarkedBackedUp) {
  const std::string big = AddFile("s1", "big.bin", Bytes(500 * kBlock, 1));  // written first
  const std::string changed = AddFile("s2", "changed.txt", "old version");
  const std::string kept = AddFile("s2", "kept.txt", "unchanged");
  WriteTask(0);
  for (const bool staging : {true, false}) {
    SCOPED_TRACE(staging ? "staging" : "no staging");
    fs::remove_all(drives_);
    fs::create_directories(drives_);
    for (const std::string& path : {big, changed, kept}) {
      plat::fs::SetFileAttributes(path, plat::fs::GetFileAttributes(path) | plat::fs::FILE_ATTRIBUTE_ARCHIVE);
    }
    WriteAll(changed, "old version");
    Queue("DVD+R 2600 slow=100\n");
    bool stopped = false;
    const ProgramResult run = orvtest::RunProgramStoppedWhile(
        {ORVANDEL_BINARY, "/r", "task=T", kDrive, "confirm=off", "reset_archive=on",
         staging ? "staging=on" : "staging=off"},
        // The disc's first pieces are written, its files' data not yet.
        [&] {
          const std::string medium = drives_ + "/d.medium";
          return fs::exists(medium) && fs::file_size(medium) > kMediumHeader + 65536;
        },
        [&] { WriteAll(changed, "new version"); }, stopped);
    ASSERT_TRUE(stopped);
    ASSERT_EQ(run.exit_status, 0) << run.out << run.err;
    EXPECT_EQ(run.out.find("skipped 0x000003ee " + changed) != std::string::npos, !staging) << run.out;

    const std::vector<std::string> discs = WrittenDiscs();
    ASSERT_EQ(discs.size(), 1u);
    std::map<std::string, std::string> expected = sources_;
    expected["/T/s2/changed.txt"] = staging ? "old version" : std::string(11, '\0');
    EXPECT_EQ(Decoded(ReadBack(discs[0])), expected);
    const auto archived = [](const std::string& path) {
      return (plat::fs::GetFileAttributes(path) & plat::fs::FILE_ATTRIBUTE_ARCHIVE) != 0;
    };
    EXPECT_TRUE(archived(changed));
    EXPECT_FALSE(archived(kept));
    EXPECT_FALSE(archived(big));
  }
}

// Names Linux allows and a disc cannot hold -- too long (255 bytes, 128
// UTF-16 units, 252 bytes and ".qve"), not UTF-8, or with a control
// character that readers show changed ("new\nline" lists as "new_line",
// beside a real one) -- are skipped with 206 or 123 and a line each; the
// run goes on, and every other file is on the disc, the longest names
// that fit included.
TEST_F(DiscJobE2e, NamesADiscCannotHoldAreSkippedAndTheRunGoesOn) {
  const std::string wide = "\xc4\x81";  // U+0101: one 16-bit unit, two bytes
  const struct {
    std::string relative;
    plat::DWORD plain, encrypted;  // the skip code per mode, 0 when stored
  } names[] = {
      {std::string(255, 'a'), 206, 206},
      {std::string(252, 'b'), 0, 206},
      {std::string(250, 'c'), 0, 0},
      {wide + std::string(127, 'd'), 206, 206},
      {wide + std::string(126, 'e'), 0, 206},
      {"bad\xff.txt", 123, 123},
      {"new\nline", 123, 123},
      {"new_line", 0, 0},
      {"sub\x01dir/inner.txt", 123, 123},
      {"ok.txt", 0, 0},
  };
  for (const int mode : {0, 1}) {
    SCOPED_TRACE(mode);
    sources_.clear();
    roots_.clear();
    fs::remove_all(dir_ / "src");
    std::map<std::string, std::string> stored;
    std::vector<std::string> skip_lines;
    for (const auto& n : names) {
      const std::string path = AddFile("s", n.relative, "content of " + n.relative);
      const plat::DWORD code = mode == 0 ? n.plain : n.encrypted;
      char line[32];
      std::snprintf(line, sizeof line, "skipped 0x%08x ", code);
      if (code) skip_lines.push_back(line + plat::EscapeControlCharacters(path));
      else stored["/T/s/" + n.relative] = "content of " + n.relative;
    }
    WriteTask(3, mode);
    std::string image;
    const ProgramResult run = RunToImage({}, &image);
    ASSERT_EQ(run.exit_status, 0) << run.out << run.err;
    for (const std::string& line : skip_lines) EXPECT_NE(run.out.find(line + "\n"), std::string::npos) << line;
    ASSERT_FALSE(image.empty());
    EXPECT_EQ(Decoded(ReadBack(image)), stored);
  }
}

// On Linux a leading dot is part of a name, not an attribute: dot files
// and folders are stored without the hidden flag, which makes the Linux
// UDF driver leave an entry out of listings and lookups.
TEST_F(DiscJobE2e, DotFilesAreNotHiddenOnTheDisc) {
  AddFile("home", ".bashrc", "alias ll='ls -l'");
  AddFile("home", ".config/app.conf", "key=value");
  std::string image;
  ASSERT_NO_FATAL_FAILURE(ImageHoldsTheSources(image));
  // Straight from the identifier descriptors: bit 0 hidden, bit 1 folder.
  EXPECT_EQ(orvtest::udf::IdentifierCharacteristics(image, ".bashrc"), 0);
  EXPECT_EQ(orvtest::udf::IdentifierCharacteristics(image, ".config"), 2);
}

// A source's empty folders are on the disc, as the mirror keeps them: a
// folder in a source, one inside it, and a source folder that is empty
// itself; a folder keeps its time as one with files does.
TEST_F(DiscJobE2e, EmptyFoldersAreKeptOnTheDisc) {
  AddFile("docs", "a.txt", "alpha");
  fs::create_directories(dir_ / "src/docs/empty/deeper");
  fs::create_directories(dir_ / "src/blank");
  roots_.push_back("blank");
  // 2021-03-04 05:06:07 UTC
  const timespec times[2] = {{1614834367, 0}, {1614834367, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, (dir_ / "src/docs/empty/deeper").c_str(), times, 0), 0);
  std::string image;
  ASSERT_NO_FATAL_FAILURE(ImageHoldsTheSources(image));
  const DiscTree tree = ReadBack(image);
  EXPECT_EQ(tree.folders, (std::set<std::string>{"/T", "/T/docs", "/T/docs/empty", "/T/docs/empty/deeper",
                                                 "/T/blank"}));
  EXPECT_EQ(tree.modified.at("/T/docs/empty/deeper").substr(0, 19), "2021-03-04 05:06:07");
}

// A disc keeps each file's and folder's permission bits, execute bits
// included, but not the set-id bits: read from the file entries, while
// 7-Zip and libudfread still read the image whole.
TEST_F(DiscJobE2e, ModeBitsAreStoredWithoutTheSetIdBits) {
  const struct {
    const char* relative;  // a folder ends with "/"
    mode_t mode;
    int stored;            // the entry's permissions: owner << 10, group << 5, others
  } items[] = {
      {"run.sh", 04755, 0x1CA5},     // rwxr-xr-x, not set-user-id
      {"notes.txt", 0640, 0x1880},   // rw-r-----
      {"private/", 02700, 0x1C00},   // rwx------, not set-group-id
      {"private/key", 0600, 0x1800}, // rw-------
  };
  AddFile("tools", "private/key", "secret");
  AddFile("tools", "run.sh", "#!/bin/sh\necho hi\n");
  AddFile("tools", "notes.txt", "notes");
  for (const auto& item : items) ASSERT_EQ(chmod((dir_ / ("src/tools/" + std::string(item.relative))).c_str(), item.mode), 0);
  std::string image;
  ASSERT_NO_FATAL_FAILURE(ImageHoldsTheSources(image));
  for (const auto& item : items) {
    std::string name = fs::path(item.relative).filename();
    if (name.empty()) name = fs::path(item.relative).parent_path().filename();
    EXPECT_EQ(orvtest::udf::EntryPermissions(image, name), item.stored) << item.relative;
  }
}

// A disc that cannot be produced says why, on the terminal and in the log:
// the recorder's text for its code with the back end's own reason, or the
// image file that could not be saved.
TEST_F(DiscJobE2e, AFailedDiscStatesItsReason) {
  AddFile("s1", "a.bin", Bytes(300 * kBlock, 1));
  WriteTask(0);
  Queue("DVD+R 2600 write-error=100\n");
  const ProgramResult write = Run({kDrive, "confirm=off"});
  EXPECT_EQ(write.exit_status, 1);
  for (const std::string& said : {write.out + write.err, orvtest::AllLogs(dir_)}) {
    EXPECT_NE(said.find("The drive failed to write the medium."), std::string::npos) << said;
    EXPECT_NE(said.find("write error at sector"), std::string::npos) << said;
  }

  orvtest::ScratchMount full(dir_ / "full", "tmpfs", "size=256k");
  ORVTEST_REQUIRE_MOUNT(full);
  fs::remove_all(dir_ / "home/Logs");
  WriteTask(3);
  const ProgramResult save = Run({kImageDrive, "image_dir=" + full.path()});
  EXPECT_EQ(save.exit_status, 1);
  for (const std::string& said : {save.out + save.err, orvtest::AllLogs(dir_)})
    EXPECT_NE(said.find(full.path() + "/T-"), std::string::npos) << said;
}

// The disc of b fails and the question is answered on the terminal: a disc
// left out with Ignore, also after an empty drive's insert question was
// given up, ends the run with status 10, its file listed as skipped
// (0x1d) and no run time recorded, so that nothing claims it was stored.
TEST_F(DiscJobE2e, ADiscLeftOutEndsTheRunWithItsOwnStatus) {
  AddFile("s1", "a.bin", Bytes(800 * kBlock, 1));
  const std::string b = AddFile("s2", "b.bin", Bytes(1300 * kBlock, 2));
  WriteTask(0);
  const struct {
    const char* name;
    std::string queue;
    std::vector<std::string> typed;
  } cases[] = {
      {"write error", std::string(kSmallDisc) + "\nDVD+R 2600 write-error=100\n", {"i"}},
      {"empty drive", std::string(kSmallDisc) + "\nempty\n", {"q", "i"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(drives_);
    fs::create_directories(drives_);
    Queue(c.queue);
    const ProgramResult run = RunProgramOnTerminal({ORVANDEL_BINARY, "/r", "task=T", kDrive}, c.typed);
    EXPECT_EQ(run.exit_status, 10) << run.out << run.err;
    EXPECT_NE(run.out.find("skipped 0x0000001d " + b + "\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("T: a disc was left out: "), std::string::npos) << run.out;
    EXPECT_FALSE(RunRecorded());
    const std::vector<std::string> discs = WrittenDiscs();
    ASSERT_GE(discs.size(), 1u);
    EXPECT_EQ(Decoded(ReadBack(discs[0])), Sources({"/T/s1/a.bin"}));
  }
}

// The whole story at once: a source holding names a disc cannot hold, a
// name with a line break beside the name it would be shown as, dot files,
// empty folders and executables, on two DVDs whose second write fails and
// is retried on a fresh medium. The run ends with 0; libudfread and 7-Zip
// read every stored file back with its bytes, 7-Zip with its time, and the
// file entries hold its mode.
TEST_F(DiscJobE2e, EveryKindOfNameOnTwoDiscsWithARetriedWriteErrorEndsWithZero) {
  const struct {
    std::string relative;
    plat::DWORD skipped;  // the skip code, 0 when stored
    mode_t mode;
  } files[] = {
      {std::string(255, 'a'), 206, 0644},
      {"\xc4\x81" + std::string(127, 'w'), 206, 0644},
      {"bad\xff.txt", 123, 0644},
      {"new\nline", 123, 0644},
      {"new_line", 0, 0644},
      {".bashrc", 0, 0644},
      {".config/app.conf", 0, 0600},
      {"tools/run.sh", 0, 0755},
      {"tools/notes.txt", 0, 0640},
      {"big.bin", 0, 0644},
  };
  std::vector<std::string> skip_lines;
  int second = 0;
  for (const auto& f : files) {
    const std::string content = f.relative == "big.bin" ? Bytes(800 * kBlock, 7) : "content of " + f.relative;
    const std::string path = AddFile("home", f.relative, content);
    ASSERT_EQ(chmod(path.c_str(), f.mode), 0);
    // Each file its own time, 2021-03-04 05:06:07 UTC and on.
    const timespec times[2] = {{1614834367 + second, 0}, {1614834367 + second, 0}};
    ++second;
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    if (f.skipped == 0) continue;
    sources_.erase("/T/home/" + f.relative);
    char line[32];
    std::snprintf(line, sizeof line, "skipped 0x%08x ", f.skipped);
    skip_lines.push_back(line + plat::EscapeControlCharacters(path) + "\n");
  }
  fs::create_directories(dir_ / "src/home/empty/deeper");
  // Too big to go beside the first source: the second disc.
  AddFile("other", "large.bin", Bytes(1300 * kBlock, 8));
  WriteTask(0);
  Queue(std::string(kSmallDisc) + "\nDVD+R 2600 write-error=100\n" + kSmallDisc + "\n");

  const ProgramResult run = RunProgramOnTerminal({ORVANDEL_BINARY, "/r", "task=T", kDrive}, {"r"});
  ASSERT_EQ(run.exit_status, 0) << run.out << run.err;
  EXPECT_NE(run.err.find("再試行：このディスクのバックアップを再試行する。"), std::string::npos) << run.err;
  for (const std::string& line : skip_lines) EXPECT_NE(run.out.find(line), std::string::npos) << line;
  EXPECT_TRUE(RunRecorded());

  // Medium 2 failed; the retry wrote disc 2 on medium 3.
  const std::string first = EjectedImage(1), retried = EjectedImage(3);
  ASSERT_FALSE(first.empty());
  ASSERT_FALSE(retried.empty());
  std::map<std::string, std::string> stored;
  for (const std::string& image : {first, retried}) {
    const DiscTree tree = ReadBack(image);
    EXPECT_EQ(ExtractedBy7Zip(image), tree.files) << image;
    stored.insert(tree.files.begin(), tree.files.end());
    for (const auto& [path, content] : tree.files) {
      struct stat source;
      ASSERT_EQ(stat((dir_ / ("src" + path.substr(2))).c_str(), &source), 0) << path;
      char modified[32];
      std::strftime(modified, sizeof modified, "%Y-%m-%d %H:%M:%S", std::gmtime(&source.st_mtime));
      EXPECT_EQ(tree.modified.at(path).substr(0, 19), modified) << path;
    }
    if (image == first) {
      EXPECT_TRUE(tree.folders.count("/T/home/empty/deeper"));
    }
  }
  EXPECT_EQ(stored, sources_);
  // The file entries' permissions: owner << 10 | group << 5 | others.
  EXPECT_EQ(orvtest::udf::EntryPermissions(first, "run.sh"), 0x1CA5);
  EXPECT_EQ(orvtest::udf::EntryPermissions(first, "notes.txt"), 0x1880);
  EXPECT_EQ(orvtest::udf::EntryPermissions(first, "app.conf"), 0x1800);
  EXPECT_EQ(orvtest::udf::EntryPermissions(first, ".bashrc"), 0x1884);
  EXPECT_EQ(orvtest::udf::IdentifierCharacteristics(first, ".bashrc"), 0);
}

}  // namespace
