// How a generation run's ".gz" files, written under temporary names, are
// settled once written: linked to an identical previous file, renamed
// otherwise, and listed as a failure when neither works -- never left
// silently out of the generation, and no temporary file left behind.

#include <filesystem>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "engine/log/backup_log.h"
#include "folder/gzip_file_pipeline.h"
#include "support/scratch_dir.h"

namespace folderjob {
namespace {

namespace stdfs = std::filesystem;
using orvtest::ScratchDir;
using orvtest::WriteAll;

class GZipFilePipelineTest : public ::testing::Test {
 protected:
  // Compresses `source` and settles it as `folder`/name.gz, with
  // `previous` as the previous generation's file.
  std::vector<FileFailure> CompressOne(const std::string& source, const std::string& folder,
                                       const std::string& previous) {
    GZipFilePipeline pipeline;
    EXPECT_TRUE(pipeline.Start(log_));
    CompressRequest request;
    request.sequence = 1;
    request.source_path = source;
    const std::string name = stdfs::path(source).filename().string();
    request.final_path = folder + "/" + name + ".gz";
    request.previous_path = previous;
    pipeline.Compress(request);
    pipeline.End(true);
    return pipeline.TakeFailures();
  }

  static std::set<std::string> Entries(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : stdfs::directory_iterator(folder))
      names.insert(entry.path().filename().string());
    return names;
  }

  ScratchDir dir_;
  BackupLog log_;
};

TEST_F(GZipFilePipelineTest, SettlesEachFileAsALinkOrUnderItsOwnName) {
  WriteAll(dir_ / "src/same.txt", "unchanged content");
  WriteAll(dir_ / "src/other.txt", "first version");
  stdfs::create_directories(dir_ / "g1");
  stdfs::create_directories(dir_ / "g2");
  for (const char* name : {"same.txt", "other.txt"})
    ASSERT_TRUE(CompressOne(dir_ / ("src/" + std::string(name)), dir_ / "g1", "").empty());
  // Changed with its size and time kept: only the content tells.
  const auto written = stdfs::last_write_time(dir_ / "src/other.txt");
  WriteAll(dir_ / "src/other.txt", "first VERSION");
  stdfs::last_write_time(dir_ / "src/other.txt", written);

  for (const char* name : {"same.txt", "other.txt"})
    EXPECT_TRUE(CompressOne(dir_ / ("src/" + std::string(name)), dir_ / "g2",
                            dir_ / ("g1/" + std::string(name) + ".gz"))
                    .empty());
  EXPECT_TRUE(stdfs::equivalent(dir_ / "g1/same.txt.gz", dir_ / "g2/same.txt.gz"));
  EXPECT_FALSE(stdfs::equivalent(dir_ / "g1/other.txt.gz", dir_ / "g2/other.txt.gz"));
  EXPECT_EQ(Entries(dir_ / "g2"), (std::set<std::string>{"other.txt.gz", "same.txt.gz"}));
}

TEST_F(GZipFilePipelineTest, AFileThatCannotTakeItsNameIsAFailureOfItsSource) {
  WriteAll(dir_ / "src/a.txt", "alpha");
  stdfs::create_directories(dir_ / "g1");
  // The final name is taken by a folder: the rename cannot happen.
  stdfs::create_directories(dir_ / "g1/a.txt.gz/inside");
  const std::vector<FileFailure> failures = CompressOne(dir_ / "src/a.txt", dir_ / "g1", "");
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0].source_path, dir_ / "src/a.txt");
  EXPECT_EQ(failures[0].output_path, dir_ / "g1/a.txt.gz");
  EXPECT_NE(failures[0].code, 0u);
  EXPECT_EQ(Entries(dir_ / "g1"), std::set<std::string>{"a.txt.gz"});
}

}  // namespace
}  // namespace folderjob
