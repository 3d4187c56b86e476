// Each output of a folder run driven over a small tree: what lands in the
// destination when the run succeeds, and what is left when it fails --
// a generation or an archive is published whole or not at all, a mirror
// keeps what it copied. Unchanged files of a new generation are further
// names of the previous generation's, in every encoding.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <string>

#include "folder/folder_output.h"
#include "folder_run_fixture.h"
#include "support/shell.h"

namespace folderjob {
namespace {

namespace fs = std::filesystem;
using orvtest::ReadAll;
using orvtest::WriteAll;

// Every regular file below `folder`, and every folder, relative to it.
std::set<std::string> EntriesBelow(const fs::path& folder) {
  std::set<std::string> entries;
  if (!fs::is_directory(folder)) return entries;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    entries.insert(entry.path().lexically_relative(folder).string() +
                   (entry.is_directory() ? "/" : ""));
  return entries;
}

ino_t InodeOf(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

void WriteSmallTree(const orvtest::ScratchDir& scratch) {
  WriteAll(scratch / "src/a.txt", "alpha");
  WriteAll(scratch / "src/sub/b.txt", std::string(70000, 'b'));
}

TEST(FolderOutput, PublishesWhatTheRunWroteOnlyWhenItSucceeded) {
  const std::set<std::string> kTree = {"src/", "src/a.txt", "src/sub/", "src/sub/b.txt"};
  const std::string kGeneration = "2026/12/15/064000/";
  const struct {
    const char* form;
    std::int32_t type;
    std::set<std::string> published;  // below dst/Daily
    std::set<std::string> after_failure;
  } forms[] = {
      {"mirror", tasks::Mirror, kTree, kTree},
      {"generations",
       tasks::MirrorGenerations,
       {"2026/", "2026/12/", "2026/12/15/", "2026/12/15/064000/", kGeneration + "src/",
        kGeneration + "src/a.txt", kGeneration + "src/sub/", kGeneration + "src/sub/b.txt"},
       {}},
      {"ZIP", tasks::ZipArchive, {"2026-12-15-06-40-00.zip"}, {}},
      {"QVA", tasks::QvaArchive, {"2026-12-15-06-40-00.qva"}, {}},
  };
  for (const auto& form : forms) {
    for (const bool succeeded : {true, false}) {
      SCOPED_TRACE(std::string(form.form) + (succeeded ? ", succeeded" : ", failed"));
      FolderRunFixture fixture(form.type, tasks::PlainFiles);
      WriteSmallTree(fixture.scratch);
      const auto output = MakeFolderOutput(fixture.run, false);

      const plat::HRESULT result =
          fixture.Run(*output, succeeded ? plat::S_OK : plat::E_FAIL);

      EXPECT_EQ(plat::SUCCEEDED(result), succeeded);
      EXPECT_EQ(EntriesBelow(fixture.scratch / "dst/Daily"),
                succeeded ? form.published : form.after_failure);
      EXPECT_TRUE(fixture.context.skipped.empty());
      EXPECT_FALSE(fixture.context.fatal_reported);
    }
  }
}

TEST(FolderOutput, CopiesKeepTheContentAndArchivesHoldEveryEntry) {
  for (const std::int32_t type : {tasks::Mirror, tasks::MirrorGenerations}) {
    FolderRunFixture fixture(type, tasks::PlainFiles);
    WriteSmallTree(fixture.scratch);
    const auto output = MakeFolderOutput(fixture.run, false);
    ASSERT_TRUE(plat::SUCCEEDED(fixture.Run(*output)));
    const std::string copy = output->RunOutputPath(fixture.context.start_time);
    const fs::path root = copy.empty() ? fs::path(fixture.scratch / "dst/Daily") : fs::path(copy);
    EXPECT_EQ(ReadAll(root / "src/sub/b.txt"), ReadAll(fixture.scratch / "src/sub/b.txt"));
  }
  if (!orvtest::HaveTool("unzip")) GTEST_SKIP() << "unzip is not installed";
  FolderRunFixture fixture(tasks::ZipArchive, tasks::PlainFiles);
  WriteSmallTree(fixture.scratch);
  const auto output = MakeFolderOutput(fixture.run, false);
  ASSERT_TRUE(plat::SUCCEEDED(fixture.Run(*output)));
  const std::string listing =
      orvtest::Shell("unzip -Z1 '" + output->RunOutputPath(fixture.context.start_time) + "'");
  EXPECT_EQ(listing, "src/\nsrc/a.txt\nsrc/sub/\nsrc/sub/b.txt\n");
  // The kept archive is the first of the task's retention.
  EXPECT_EQ(fixture.task.Generations, std::vector<std::string>{"2026-12-15-06-40-00.zip"});
}

// A run's generation or archive name is its own: one that exists belongs
// to another run and is neither written nor removed.
TEST(FolderOutput, LeavesAnotherRunsGenerationOrArchiveAsItIs) {
  const struct {
    std::int32_t type;
    const char* taken;  // below dst/Daily
  } forms[] = {{tasks::MirrorGenerations, "2026/12/15/064000/other.txt"},
               {tasks::ZipArchive, "2026-12-15-06-40-00.zip"},
               {tasks::QvaArchive, "2026-12-15-06-40-00.qva"}};
  for (const auto& form : forms) {
    SCOPED_TRACE(form.taken);
    FolderRunFixture fixture(form.type, tasks::PlainFiles);
    WriteSmallTree(fixture.scratch);
    WriteAll(fixture.scratch / ("dst/Daily/" + std::string(form.taken)), "another run's");
    const auto output = MakeFolderOutput(fixture.run, false);
    EXPECT_TRUE(IsRunOutputTaken(*output, fixture.context.start_time));

    EXPECT_TRUE(plat::FAILED(fixture.Run(*output)));
    EXPECT_TRUE(fixture.context.fatal_reported);
    EXPECT_EQ(ReadAll(fixture.scratch / ("dst/Daily/" + std::string(form.taken))),
              "another run's");
  }
}

TEST(GenerationOutput, UnchangedFilesAreFurtherNamesOfThePreviousGenerationsInEachEncoding) {
  const struct {
    const char* encoding;
    std::int32_t encryption;
    std::string suffix;
    // An encrypted file takes its source's times only with the rights
    // copied: only then do two generations of it compare equal.
    bool copy_acls;
  } encodings[] = {{"plain", tasks::PlainFiles, "", false},
                   {"QVE", tasks::QveEncrypted, ".qve", true},
                   {"GZIP", tasks::GzipCompressed, ".gz", false}};
  for (const auto& encoding : encodings) {
    for (const bool no_hard_links : {false, true}) {
      SCOPED_TRACE(std::string(encoding.encoding) + (no_hard_links ? ", no hard links" : ""));
      FolderRunFixture fixture(tasks::MirrorGenerations, encoding.encryption);
      WriteSmallTree(fixture.scratch);
      fixture.context.no_hard_links = no_hard_links;
      fixture.context.copy_acls = encoding.copy_acls;
      ASSERT_TRUE(plat::SUCCEEDED(fixture.Run(*MakeFolderOutput(fixture.run, false))));
      // The next run, a second later, with b.txt changed.
      fixture.task.LastGeneration = "2026/12/15/064000";
      fixture.StartAt(6, 40, 1);
      WriteAll(fixture.scratch / "src/sub/b.txt", "changed");
      ASSERT_TRUE(plat::SUCCEEDED(fixture.Run(*MakeFolderOutput(fixture.run, false))));

      const std::string first = fixture.scratch / "dst/Daily/2026/12/15/064000/src/";
      const std::string second = fixture.scratch / "dst/Daily/2026/12/15/064001/src/";
      const ino_t a_first = InodeOf(first + "a.txt" + encoding.suffix);
      const ino_t a_second = InodeOf(second + "a.txt" + encoding.suffix);
      ASSERT_NE(a_first, 0u);
      ASSERT_NE(a_second, 0u);
      EXPECT_EQ(a_first == a_second, !no_hard_links);
      EXPECT_NE(InodeOf(first + "sub/b.txt" + encoding.suffix),
                InodeOf(second + "sub/b.txt" + encoding.suffix));
    }
  }
}

// A mirror's copy replaces the earlier one; a source file that became a
// folder takes the copy's name once the folder is complete.
TEST(MirrorOutput, ReplacesEarlierCopiesAndAFileThatBecameAFolder) {
  FolderRunFixture fixture(tasks::Mirror, tasks::PlainFiles);
  WriteAll(fixture.scratch / "src/a.txt", "new");
  WriteAll(fixture.scratch / "src/sub/b.txt", "inside");
  WriteAll(fixture.scratch / "dst/Daily/src/a.txt", "old");
  WriteAll(fixture.scratch / "dst/Daily/src/sub", "was a file");
  ASSERT_TRUE(plat::SUCCEEDED(fixture.Run(*MakeFolderOutput(fixture.run, false))));
  EXPECT_EQ(EntriesBelow(fixture.scratch / "dst/Daily"),
            (std::set<std::string>{"src/", "src/a.txt", "src/sub/", "src/sub/b.txt"}));
  EXPECT_EQ(ReadAll(fixture.scratch / "dst/Daily/src/a.txt"), "new");
  EXPECT_EQ(ReadAll(fixture.scratch / "dst/Daily/src/sub/b.txt"), "inside");
}

// A test run writes nothing and leaves out what a backup would.
TEST(TestReadOutput, WritesNothingAndListsWhatCannotBeRead) {
  FolderRunFixture fixture(tasks::Mirror, tasks::PlainFiles);
  WriteSmallTree(fixture.scratch);
  const auto output = MakeFolderOutput(fixture.run, true);
  ASSERT_TRUE(plat::SUCCEEDED(output->Begin()));
  const std::string root = fixture.scratch / "src";
  const std::string name = "src", present = "/a.txt", missing = "/gone.txt";
  EXPECT_TRUE(plat::SUCCEEDED(output->AddFile({root, name, present})));
  EXPECT_TRUE(plat::SUCCEEDED(output->AddFile({root, name, missing})));
  EXPECT_TRUE(plat::SUCCEEDED(output->Finish(plat::S_OK)));
  ASSERT_EQ(fixture.context.skipped.size(), 1u);
  EXPECT_EQ(fixture.context.skipped[0].path, root + missing);
  EXPECT_EQ(EntriesBelow(fixture.scratch / "dst"), std::set<std::string>{});
}

}  // namespace
}  // namespace folderjob
