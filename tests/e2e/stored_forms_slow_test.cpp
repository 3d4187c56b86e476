// Every stored form, run by the real program over two trees -- files of
// every size around the buffer, chunk, part and block boundaries its writers
// use, and a tree like a home folder's with odd names and links to files --
// and read back byte for byte by a reader that shares no code with the
// writer (unzip and 7-Zip, gzip, a second QVE reader written from
// the format table, libudfread and 7-Zip for images) and by our own restore
// or check. A writer that stops one byte early, or one part late, shows here
// whatever its unit tests believe.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "folder_task.h"
#include "kiln/qva/unpack/qva_unpacker.h"
#include "kiln/qve/qve_codec.h"
#include "kiln/qve_reference.h"
#include "platform/support/udf_readback.h"
#include "support/shell.h"
#include "tasks/password.h"

namespace {

using namespace orvtest;

constexpr char kPassword[] = "size-table";
constexpr std::size_t KiB = 1024;
constexpr std::size_t MiB = 1024 * KiB;

// Around each boundary: 8-byte cipher blocks; 2 KiB image blocks; the 4 KiB,
// 16, 32 and 64 KiB stage buffers; 256 KiB inflate windows; 1 MiB deflate
// parts, pipeline buffers and kernel-copy minimum; 4 MiB QVE chunks; the
// 8 MiB whole-stream capacity and kernel-copy slice; and well beyond.
const std::vector<std::size_t>& Sizes() {
  static const std::vector<std::size_t> sizes = [] {
    std::vector<std::size_t> all{0, 1, 7, 8, 9};
    for (const std::size_t boundary : {2 * KiB, 4 * KiB, 16 * KiB, 32 * KiB, 64 * KiB, 256 * KiB,
                                       1 * MiB, 4 * MiB, 8 * MiB})
      for (const std::size_t size : {boundary - 1, boundary, boundary + 1}) all.push_back(size);
    for (const std::size_t size : {8 * MiB + 512 * KiB, 9 * MiB + 1, 16 * MiB + 3, 64 * MiB + 1})
      all.push_back(size);
    return all;
  }();
  return sizes;
}

// Bytes that do not compress: each write of them goes into stored blocks.
std::string RandomBytes(std::size_t size, std::uint32_t seed) {
  std::string bytes(size, '\0');
  std::uint32_t x = seed * 2654435761u + 1;
  for (char& c : bytes) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    c = static_cast<char>(x >> 7);
  }
  return bytes;
}

// Bytes that compress about four to one, and never repeat exactly, so every
// part of a long stream has its own output.
std::string TextBytes(std::size_t size) {
  std::string bytes;
  bytes.reserve(size + 64);
  for (std::uint64_t line = 0; bytes.size() < size; ++line)
    bytes += "line " + std::to_string(line) + " of a log that compresses well\n";
  bytes.resize(size);
  return bytes;
}

// Where two contents first differ, for a message that says what went wrong
// without printing megabytes.
std::string Difference(const std::string& expected, const std::string& actual) {
  if (expected == actual) return {};
  std::size_t at = 0;
  while (at < expected.size() && at < actual.size() && expected[at] == actual[at]) ++at;
  return "expected " + std::to_string(expected.size()) + " bytes, got " +
         std::to_string(actual.size()) + ", first difference at " + std::to_string(at);
}

// The stored forms: a task type and per-file encoding, and the folder the
// run's files land in below the destination.
struct Form {
  const char* name;
  int type;
  int encryption;
};

// The two source trees every form is run over.
enum class Tree {
  kSizes,  // "r-<size>" random and "deep/c-<size>" compressible, for every size
  kHome,   // thousands of small files in nested folders, odd names and links to files
};

// A tree like a home folder's: 3,000 files of 0 to 40 KB in 150 folders,
// names with spaces, Japanese, quotes and dots, and 200 symbolic links to
// files (relative and absolute), whose entries hold the file's bytes. A link
// to a folder is left out of every backup, so it is not expected back.
void MakeHomeTree(const fs::path& root, std::map<std::string, std::string>& sources) {
  const char* const names[] = {"notes", "写真 2026", "a b", ".hidden", "it's", "x.tar.gz", "データ"};
  std::vector<std::string> files;
  for (int i = 0; i < 3000; ++i) {
    const std::string folder = std::string(names[i % 7]) + "/" + std::to_string(i % 150 / 7) +
                               (i % 3 == 0 ? "/deeper" : "");
    const std::string path = "src/" + folder + "/" + names[(i / 7) % 7] + "-" + std::to_string(i);
    const std::size_t size = static_cast<std::size_t>(i * 7919) % (40 * KiB);
    sources[path] = i % 2 ? RandomBytes(size, static_cast<std::uint32_t>(i)) : TextBytes(size);
    files.push_back(path);
  }
  for (const auto& [path, bytes] : sources) WriteAll(root / path, bytes);
  for (int i = 0; i < 200; ++i) {
    const std::string& target = files[static_cast<std::size_t>(i * 13) % files.size()];
    const std::string link = "src/links/" + std::to_string(i % 10) + "/link-" + std::to_string(i);
    fs::create_directories((root / link).parent_path());
    if (i % 2) {
      fs::create_symlink(root / target, root / link);
    } else {
      fs::create_symlink(fs::path(target).lexically_relative(fs::path(link).parent_path()),
                         root / link);
    }
    sources[link] = sources[target];
  }
  fs::create_directory_symlink(root / "src/notes", root / "src/links/folder");
}

class StoredForms : public ::testing::Test {
 protected:
  // Both trees, made once for every form: the sources by their paths below
  // the tree's folder, whose "src" is the task's source.
  static void SetUpTestSuite() {
    dir_ = new ScratchDir;
    trees_ = new std::map<Tree, std::map<std::string, std::string>>;
    std::map<std::string, std::string>& sizes = (*trees_)[Tree::kSizes];
    std::uint32_t seed = 1;
    for (const std::size_t size : Sizes()) {
      sizes["src/r-" + std::to_string(size)] = RandomBytes(size, seed++);
      sizes["src/deep/c-" + std::to_string(size)] = TextBytes(size);
    }
    for (const auto& [path, bytes] : sizes) WriteAll(TreeFolder(Tree::kSizes) / path, bytes);
    MakeHomeTree(TreeFolder(Tree::kHome), (*trees_)[Tree::kHome]);
  }
  static void TearDownTestSuite() {
    delete trees_;
    delete dir_;
  }
  static fs::path TreeFolder(Tree tree) { return Dir() / (tree == Tree::kSizes ? "sizes" : "home-tree"); }

  void SetUp() override {
    fs::remove_all(Dir() / "dst");
    fs::remove_all(Dir() / "out");
    fs::remove_all(Dir() / "home/Task");
    fs::create_directories(Dir() / "dst");
    fs::create_directories(Dir() / "out");
  }

  static const ScratchDir& Dir() { return *dir_; }
  void Use(Tree tree) { tree_ = tree; }
  const std::map<std::string, std::string>& Sources() const { return trees_->at(tree_); }
  static fs::path TaskFolder() { return Dir() / "dst/T"; }

  // Runs the form's task; it must complete with nothing skipped.
  void RunForm(const Form& form, const std::vector<std::string>& options = {}) {
    FolderTask task;
    task.source = TreeFolder(tree_) / "src";
    task.destination = Dir() / "dst";
    task.type = form.type;
    task.encryption = form.encryption;
    if (form.encryption == 1) task.extra_task["Password"] = tasks::ScramblePassword(kPassword);
    WriteFolderTask(Dir(), task);
    const ProgramResult result = RunTask(options);
    ASSERT_EQ(result.exit_status, 0) << result.out << result.err;
    ASSERT_NE(result.out.find(", 0 skipped,"), std::string::npos) << result.out;
  }

  // Every source file must be in `read` (path below the source's parent ->
  // content) exactly, and nothing else.
  void ExpectEveryFile(const std::map<std::string, std::string>& read, const char* reader) const {
    SCOPED_TRACE(reader);
    for (const auto& [path, bytes] : Sources()) {
      const auto found = read.find(path);
      if (found == read.end()) {
        ADD_FAILURE() << path << " is missing";
        continue;
      }
      EXPECT_EQ(Difference(bytes, found->second), "") << path;
    }
    EXPECT_EQ(read.size(), Sources().size());
  }

  // The regular files below `folder` by their path relative to it, with
  // `suffix` taken off and `decode` applied to each.
  template <class Decode>
  static std::map<std::string, std::string> ReadTree(const fs::path& folder,
                                                     const std::string& suffix, Decode decode) {
    std::map<std::string, std::string> read;
    for (const std::string& file : FilesBelow(folder)) {
      std::string name = file;
      if (!suffix.empty()) {
        EXPECT_TRUE(name.ends_with(suffix)) << name;
        name.resize(name.size() - suffix.size());
      }
      read[name] = decode(folder / file);
    }
    return read;
  }

  // What the check of the newest backup says with every byte read back.
  static void ExpectCheckWithDataIsClean() {
    const ProgramResult check = RunProgram({ORVANDEL_CLI_BINARY, "check", "T", "--data"});
    EXPECT_EQ(check.exit_status, 0) << check.out << check.err;
  }

  static ScratchDir* dir_;
  static std::map<Tree, std::map<std::string, std::string>>* trees_;
  Tree tree_ = Tree::kSizes;
};

ScratchDir* StoredForms::dir_ = nullptr;
std::map<Tree, std::map<std::string, std::string>>* StoredForms::trees_ = nullptr;

// A path as one shell word, whatever its characters.
std::string Quoted(const fs::path& path) {
  std::string quoted = "'";
  for (const char c : path.string()) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

class FolderForms : public StoredForms,
                    public ::testing::WithParamInterface<std::tuple<Form, Tree>> {};

TEST_P(FolderForms, EveryFileComesBackWhole) {
  const Form form = std::get<0>(GetParam());
  Use(std::get<1>(GetParam()));
  ASSERT_NO_FATAL_FAILURE(RunForm(form));
  const auto plain = [](const fs::path& file) { return ReadAll(file); };
  switch (form.type * 10 + form.encryption) {
    case 10:  // mirror
      ExpectEveryFile(ReadTree(TaskFolder(), "", plain), "the mirror's files");
      break;
    case 20: {  // generations
      const std::vector<fs::path> generations = Generations(TaskFolder());
      ASSERT_EQ(generations.size(), 1u);
      ExpectEveryFile(ReadTree(generations[0], "", plain), "the generation's files");
      break;
    }
    case 11:  // mirror, one QVE file each
      ExpectEveryFile(ReadTree(TaskFolder(), ".qve",
                               [](const fs::path& file) {
                                 const auto streams = qveref::Read(ReadAll(file), kPassword);
                                 return streams.empty() ? std::string("(unreadable)")
                                                        : streams[0].data;
                               }),
                      "a second QVE reader");
      ExpectEveryFile(ReadTree(TaskFolder(), ".qve",
                               [](const fs::path& file) {
                                 const fs::path out = Dir() / "out/decoded";
                                 kiln::QveCodec codec;
                                 const int result = codec.DecodeFile(
                                     file, out, reinterpret_cast<const std::uint8_t*>(kPassword),
                                     sizeof kPassword - 1);
                                 return result == 0 ? ReadAll(out) : std::string("(failed)");
                               }),
                      "our QVE decoder");
      break;
    case 12:  // mirror, one GZIP file each: gzip takes a copy of them back
      Shell("cp -r " + Quoted(TaskFolder()) + " " + Quoted(Dir() / "out/gzip") + " && gzip -dr " +
            Quoted(Dir() / "out/gzip"));
      ExpectEveryFile(ReadTree(Dir() / "out/gzip", "", plain), "gzip");
      break;
    case 40: {  // ZIP
      const std::vector<std::string> archives = FilesBelow(TaskFolder());
      ASSERT_EQ(archives.size(), 1u);
      const fs::path archive = TaskFolder() / archives[0];
      // unzip reads the UTF-8 names of the Unicode Path fields; python's
      // zipfile would take the code page 932 names for code page 437.
      ASSERT_TRUE(HaveTool("unzip")) << "unzip is not installed";
      Shell("unzip -qq -o " + Quoted(archive) + " -d " + Quoted(Dir() / "out/unzip"));
      ExpectEveryFile(ReadTree(Dir() / "out/unzip", "", plain), "unzip");
      const std::string seven_zip = udf::SevenZip();
      ASSERT_FALSE(seven_zip.empty()) << "7-Zip is not installed";
      const udf::CommandResult extracted =
          udf::Run(seven_zip + " x -y -o" + Quoted(Dir() / "out/7z") + " " + Quoted(archive));
      EXPECT_EQ(extracted.status, 0) << extracted.output;
      ExpectEveryFile(ReadTree(Dir() / "out/7z", "", plain), "7-Zip");
      break;
    }
    case 50:
    case 51: {  // QVA, plain and encrypted
      const std::vector<std::string> archives = FilesBelow(TaskFolder());
      ASSERT_EQ(archives.size(), 1u);
      fs::create_directories(Dir() / "out/qva");
      std::vector<kiln::qva::unpack::QvaUnpackFailure> failures;
      EXPECT_TRUE(kiln::qva::unpack::ExtractArchive(TaskFolder() / archives[0],
                                                    form.encryption ? kPassword : "",
                                                    Dir() / "out/qva", false, failures));
      EXPECT_TRUE(failures.empty());
      ExpectEveryFile(ReadTree(Dir() / "out/qva", "", plain), "our QVA restore");
      break;
    }
    default:
      FAIL() << "no reader for this form";
  }
  ExpectCheckWithDataIsClean();
}

std::string TreeName(Tree tree) { return tree == Tree::kSizes ? "Sizes" : "HomeTree"; }

INSTANTIATE_TEST_SUITE_P(, FolderForms,
                         ::testing::Combine(::testing::Values(Form{"Mirror", 1, 0},
                                                              Form{"Generations", 2, 0},
                                                              Form{"MirrorQve", 1, 1},
                                                              Form{"MirrorGzip", 1, 2},
                                                              Form{"Zip", 4, 0}, Form{"QvaPlain", 5, 0},
                                                              Form{"QvaEncrypted", 5, 1}),
                                            ::testing::Values(Tree::kSizes, Tree::kHome)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + "_" +
                                  TreeName(std::get<1>(info.param));
                         });

// An ISO image of the image-only drive, staged and not: libudfread and
// 7-Zip read every file back.
class ImageForm : public StoredForms,
                  public ::testing::WithParamInterface<std::tuple<bool, Tree>> {};

TEST_P(ImageForm, EveryFileComesBackWhole) {
  const std::string staging = std::get<0>(GetParam()) ? "staging=on" : "staging=off";
  Use(std::get<1>(GetParam()));
  const fs::path images = Dir() / "out/images";
  fs::create_directories(images);
  ASSERT_NO_FATAL_FAILURE(RunForm(Form{"Iso", 3, 0}, {"drive=Image DVD+R 4.7GB",
                                                      "image_dir=" + images.string(), staging}));
  const std::vector<std::string> written = FilesBelow(images);
  ASSERT_EQ(written.size(), 1u);
  const fs::path image = images / written[0];
  // The disc holds the sources below /T/<source folder name>.
  std::map<std::string, std::string> by_udfread;
  for (auto& [path, entry] : udf::ReadWithUdfread(image, true))
    if (!entry.directory) by_udfread[path.substr(std::string("/T/").size())] = std::move(entry.content);
  ExpectEveryFile(by_udfread, "libudfread");
  const std::string seven_zip = udf::SevenZip();
  ASSERT_FALSE(seven_zip.empty()) << "7-Zip is not installed";
  const udf::CommandResult extracted =
      udf::Run(seven_zip + " x -y -o" + Quoted(Dir() / "out/7z") + " " + Quoted(image));
  EXPECT_EQ(extracted.status, 0) << extracted.output;
  ExpectEveryFile(ReadTree(Dir() / "out/7z/T", "", [](const fs::path& f) { return ReadAll(f); }),
                  "7-Zip");
}

INSTANTIATE_TEST_SUITE_P(, ImageForm,
                         ::testing::Combine(::testing::Bool(),
                                            ::testing::Values(Tree::kSizes, Tree::kHome)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param) ? "Staged" : "Unstaged") +
                                  "_" + TreeName(std::get<1>(info.param));
                         });

}  // namespace
