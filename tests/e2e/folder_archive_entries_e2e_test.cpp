// What ZIP (type 4) and QVA (type 5) runs store of a Linux tree where the
// formats' other readers would see something else: symbolic links to files
// (stored as the plain files they point to, never as link data) and names
// holding a backslash (which readers take for a separator: such a file is
// skipped with 123 rather than stored as another file's entry).

#include <algorithm>
#include <map>

#include <gtest/gtest.h>

#include "folder_task.h"
#include "kiln/qva/qva_archive_source.h"
#include "kiln/qva/qva_index_walker.h"
#include "kiln/qva/unpack/qva_unpacker.h"
#include "support/shell.h"

namespace {

using namespace orvtest;

constexpr std::uint32_t kReparsePoint = 0x400;

// The program's path ("" when it is not installed): RunProgram does not search PATH.
std::string ToolPath(const std::string& name) {
  std::string path = Shell("command -v '" + name + "'");
  while (!path.empty() && path.back() == '\n') path.pop_back();
  return path;
}

std::string SevenZip() {
  const std::string seven_zip = ToolPath("7z");
  return seven_zip.empty() ? ToolPath("7zz") : seven_zip;
}

class FolderArchiveEntries : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_ / "dst");
    task_.source = dir_ / "src";
    task_.destination = dir_ / "dst";
  }

  // Runs the task as `type` and returns its one archive.
  std::string RunAs(int type) {
    fs::remove_all(dir_ / "dst/T");
    task_.type = type;
    WriteFolderTask(dir_, task_);
    run_ = RunTask();
    EXPECT_EQ(run_.exit_status, 0) << run_.out << run_.err;
    const std::vector<std::string> archives = FilesBelow(dir_ / "dst/T");
    return archives.size() == 1 ? dir_ / ("dst/T/" + archives[0]) : std::string();
  }

  // Every entry's name and attributes, as the index records them.
  static std::vector<std::pair<std::string, std::uint32_t>> QvaEntries(const std::string& archive) {
    std::vector<std::pair<std::string, std::uint32_t>> entries;
    kiln::qva::QvaArchiveSource source;
    if (!source.Open(archive)) return entries;
    kiln::qva::QvaIndexWalker index(source);
    kiln::qva::QvaIndexEntry entry;
    while (index.NextEntry(entry)) entries.emplace_back(entry.name, entry.record.attributes);
    return entries;
  }

  // Restores the archive into `folder` with our own restore.
  static bool RestoreQva(const std::string& archive, const std::string& folder) {
    fs::create_directories(folder);
    std::vector<kiln::qva::unpack::QvaUnpackFailure> failures;
    return kiln::qva::unpack::ExtractArchive(archive, "", folder, false, failures) && failures.empty();
  }

  ScratchDir dir_;
  FolderTask task_;
  ProgramResult run_;
};

// 7-Zip reads an entry carrying the reparse-point attribute as link data:
// "Incorrect reparse stream" and exit 2 for the whole extraction.
TEST_F(FolderArchiveEntries, LinksToFilesAreStoredAsThePlainFilesTheyPointTo) {
  if (SevenZip().empty() || ToolPath("python3").empty()) GTEST_SKIP() << "7-Zip or python3 is not installed";
  WriteAll(dir_ / "src/target.txt", "target");
  WriteAll(dir_ / "elsewhere.txt", "outside the source");
  fs::create_directories(dir_ / "src/sub");
  fs::create_symlink("target.txt", dir_ / "src/link.txt");
  fs::create_symlink("../target.txt", dir_ / "src/sub/up.txt");
  fs::create_symlink(dir_ / "elsewhere.txt", dir_ / "src/.outside.txt");
  const std::map<std::string, std::string> expected = {{"src/target.txt", "target"},
                                                       {"src/link.txt", "target"},
                                                       {"src/sub/up.txt", "target"},
                                                       {"src/.outside.txt", "outside the source"}};
  const auto expect_plain_copies = [&](const fs::path& folder) {
    for (const auto& [name, content] : expected) {
      EXPECT_FALSE(fs::is_symlink(folder / name)) << name;
      EXPECT_EQ(ReadAll(folder / name), content) << name;
    }
  };

  const std::string zip = RunAs(4);
  ASSERT_FALSE(zip.empty());
  const std::string marked = Shell(
      "python3 -c 'import sys, zipfile\n"
      "for i in zipfile.ZipFile(sys.argv[1]).infolist():\n"
      "  if i.external_attr & 0x400: print(i.filename)' '" + zip + "'");
  EXPECT_EQ(marked, "") << "entries marked as reparse points";
  const ProgramResult extracted =
      RunProgram({SevenZip(), "x", "-bd", "-y", "-o" + std::string(dir_ / "by-7z"), zip});
  EXPECT_EQ(extracted.exit_status, 0) << extracted.out << extracted.err;
  expect_plain_copies(dir_ / "by-7z");

  const std::string qva = RunAs(5);
  ASSERT_FALSE(qva.empty());
  const auto entries = QvaEntries(qva);
  EXPECT_EQ(entries.size(), 6u);
  for (const auto& [name, stored] : entries) EXPECT_EQ(stored & kReparsePoint, 0u) << name;
  ASSERT_TRUE(RestoreQva(qva, dir_ / "by-restore"));
  expect_plain_copies(dir_ / "by-restore");
}

// "s/a\b" beside "s/a/b": both formats would hold two entries read as
// "s/a/b". The one whose name cannot be stored is skipped with 123, listed
// and logged; the other comes back whole from every reader.
TEST_F(FolderArchiveEntries, ANameWithABackslashIsSkippedWith123AndNothingCollides) {
  if (SevenZip().empty() || ToolPath("unzip").empty()) GTEST_SKIP() << "7-Zip or unzip is not installed";
  WriteAll(dir_ / "src/s/a/b", "the real b");
  WriteAll(dir_ / "src/s/a\\b", "a name with a backslash");
  fs::create_directories(dir_ / "src/x\\y");
  WriteAll(dir_ / "src/x\\y/inside.txt", "in a folder with a backslash");
  const std::vector<std::string> kept = {"src/s/a/b"};
  for (const int type : {4, 5}) {
    SCOPED_TRACE(type);
    const std::string archive = RunAs(type);
    ASSERT_FALSE(archive.empty());
    for (const char* skipped : {"/src/s/a\\\\b\n", "/src/x\\\\y/\n", "/src/x\\\\y/inside.txt\n"}) {
      EXPECT_NE(run_.out.find("skipped 0x0000007b " + dir_.path().string() + skipped), std::string::npos)
          << run_.out;
    }
    EXPECT_NE(run_.out.find(", 3 skipped,"), std::string::npos) << run_.out;
    EXPECT_NE(AllLogs(dir_).find("0x0000007b\tスキップしました:\t" + dir_.path().string() + "/src/s/a\\\\b"),
              std::string::npos);
    const std::string out = dir_ / ("out" + std::to_string(type));
    if (type == 4) {
      for (const bool seven_zip : {true, false}) {
        const std::string folder = out + (seven_zip ? "-7z" : "-unzip");
        const ProgramResult extracted =
            seven_zip ? RunProgram({SevenZip(), "x", "-bd", "-y", "-o" + folder, archive})
                      : RunProgram({ToolPath("unzip"), "-q", archive, "-d", folder});
        EXPECT_EQ(extracted.exit_status, 0) << extracted.out << extracted.err;
        EXPECT_EQ(FilesBelow(folder), kept);
        EXPECT_FALSE(fs::exists(folder + "/src/x\\y"));
        EXPECT_EQ(ReadAll(folder + "/src/s/a/b"), "the real b");
      }
    } else {
      const auto entries = QvaEntries(archive);
      EXPECT_EQ(std::count_if(entries.begin(), entries.end(),
                              [](const auto& entry) { return entry.first == "src\\s\\a\\b"; }),
                1);
      ASSERT_TRUE(RestoreQva(archive, out));
      EXPECT_EQ(FilesBelow(out), kept);
      EXPECT_FALSE(fs::exists(out + "/src/x\\y"));
      EXPECT_EQ(ReadAll(out + "/src/s/a/b"), "the real b");
    }
  }
}

}  // namespace
