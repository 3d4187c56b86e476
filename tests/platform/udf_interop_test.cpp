// Images of every revision read back by three independent readers:
// libudfread (tree, sizes, contents), 7-Zip (listing, times, integrity test)
// and udfinfo (no warning; revision, counts and block figures).

#include <gtest/gtest.h>

#include <cstdio>
#include <set>

#include "platform/imaging/fs_image.h"
#include "support/scratch_dir.h"
#include "support/udf_readback.h"

namespace plat::imaging {
namespace {

using orvtest::udf::Entry;

struct Config {
  std::int32_t revision;
  bool redundant;
  const char* udfrev;  // as udfinfo prints it
};

std::string Name(const testing::TestParamInfo<Config>& info) {
  char name[32];
  std::snprintf(name, sizeof name, "Udf%x%s", static_cast<unsigned>(info.param.revision),
                info.param.redundant ? "" : "Single");
  return name;
}

// 2021-03-04 05:06:07.123456 UTC and 2020-01-02 03:04:05.5 UTC.
constexpr FILETIME kModified = FileTimeFromUnix(1614834367, 123456000);
constexpr FILETIME kCreated = FileTimeFromUnix(1577934245, 500000000);

class UdfInterop : public testing::TestWithParam<Config> {
 protected:
  void AddDir(const std::string& path) {
    ASSERT_EQ(root_.AddFolder(path), S_OK) << path;
    expected_["/" + path].directory = true;
  }
  void AddFile(const std::string& path, const std::string& content) {
    ASSERT_EQ(root_.AddFile(path, orvtest::udf::MemoryStream(content).Get()), S_OK) << path;
    Entry& e = expected_["/" + path];
    e.size = content.size();
    e.content = content;
  }

  // Folders of several identifier blocks, deep folders, Latin-1, Japanese
  // and longest names, empty and block-edge sizes, a hidden file, set
  // times and permissions.
  void BuildTree() {
    ASSERT_EQ(image_.SetUdfRevision(GetParam().revision), S_OK);
    ASSERT_EQ(image_.SetRedundantMetadata(GetParam().redundant), S_OK);
    root_ = image_.Root();
    AddDir("Daily");
    AddDir("Daily/Documents");
    AddFile("Daily/Documents/a.txt", "hello");
    AddFile("Daily/Documents/empty", "");
    AddFile("Daily/Documents/block.bin", std::string(2048, 'b'));
    std::string over(2049, '\0');
    for (std::size_t i = 0; i < over.size(); ++i) over[i] = static_cast<char>(i * 7);
    AddFile("Daily/Documents/over.bin", over);
    AddFile("Daily/Documents/日本語のファイル名.txt", "こんにちは");
    AddFile("Daily/Documents/Müller.txt", "ü");
    AddFile("Daily/Documents/.hidden", "h");
    AddDir("Daily/Many");
    for (int i = 0; i < 300; ++i)
      AddFile("Daily/Many/file-" + std::to_string(i) + "-with-a-longer-name.dat", std::to_string(i));
    std::string deep = "Deep";
    AddDir(deep);
    for (int level = 0; level < 40; ++level) AddDir(deep += "/d" + std::to_string(level));
    AddFile(deep + "/leaf.txt", "deep");
    AddDir("Long");
    AddFile("Long/" + std::string(254, 'a'), "8-bit");
    std::string wide;
    for (int i = 0; i < 127; ++i) wide += "あ";
    AddFile("Long/" + wide, "16-bit");

    AddFile("Daily/Documents/run.sh", "#!/bin/sh");
    ImageItem item;
    ASSERT_EQ(root_.Find("Daily/Documents/.hidden", &item), S_OK);
    ASSERT_EQ(item.SetHidden(true), S_OK);
    ASSERT_EQ(root_.Find("Daily/Documents/run.sh", &item), S_OK);
    ASSERT_EQ(item.SetPermissions(04750), S_OK);  // the set-user-id bit is not stored
    ASSERT_EQ(root_.Find("Daily/Many", &item), S_OK);
    ASSERT_EQ(item.SetPermissions(0700), S_OK);
    ASSERT_EQ(root_.Find("Daily/Documents/a.txt", &item), S_OK);
    ASSERT_EQ(item.SetLastWriteTime(kModified), S_OK);
    ASSERT_EQ(item.SetCreationTime(kCreated), S_OK);
  }

  orvtest::ScratchDir scratch_;
  UdfImage image_;
  ImageFolder root_;
  std::map<std::string, Entry> expected_;
};

TEST_P(UdfInterop, ThreeReadersSeeTheTreeTheBuilderMade) {
  BuildTree();
  if (HasFatalFailure()) return;
  const std::int32_t used = image_.UsedBlocks();
  const std::int32_t files = image_.FileCount();
  const std::int32_t folders = image_.FolderCount();
  const std::string iso = scratch_ / "disc.iso";
  ASSERT_EQ(orvtest::udf::SaveImage(image_, iso), used);

  // libudfread: the same tree, sizes and contents.
  const auto seen = orvtest::udf::ReadWithUdfread(iso, true);
  ASSERT_EQ(seen.size(), expected_.size());
  for (const auto& [path, e] : expected_) {
    const auto it = seen.find(path);
    ASSERT_NE(it, seen.end()) << path;
    EXPECT_EQ(it->second.directory, e.directory) << path;
    EXPECT_EQ(it->second.size, e.size) << path;
    EXPECT_EQ(it->second.content, e.content) << path;
  }

  // udfinfo: no warning; revision, counts and blocks as the builder said.
  std::string warnings;
  const auto info = orvtest::udf::UdfInfo(iso, &warnings);
  EXPECT_EQ(warnings.find_first_not_of(" \n"), std::string::npos) << warnings;
  EXPECT_EQ(info.at("udfrev"), GetParam().udfrev);
  EXPECT_EQ(info.at("integrity"), "closed");
  EXPECT_EQ(info.at("numfiles"), std::to_string(files));
  EXPECT_EQ(info.at("numdirs"), std::to_string(folders));
  EXPECT_EQ(info.at("blocks"), std::to_string(used));

  // The hidden flag, read from the identifier descriptors themselves, and
  // the permissions from the entries they point at: rwx per class at bits
  // 10 (owner), 5 (group) and 0 (others); r--r--r-- and r-xr-xr-x unless set.
  EXPECT_EQ(orvtest::udf::IdentifierCharacteristics(iso, ".hidden"), 1);
  EXPECT_EQ(orvtest::udf::IdentifierCharacteristics(iso, "a.txt"), 0);
  EXPECT_EQ(orvtest::udf::EntryPermissions(iso, "run.sh"), 0x1CA0);  // rwxr-x---
  EXPECT_EQ(orvtest::udf::EntryPermissions(iso, "Many"), 0x1C00);    // rwx------
  EXPECT_EQ(orvtest::udf::EntryPermissions(iso, "a.txt"), 0x1084);
  EXPECT_EQ(orvtest::udf::EntryPermissions(iso, "Documents"), 0x14A5);

  if (orvtest::udf::SevenZip().empty()) GTEST_SKIP() << "7-Zip is not installed";
  const auto listed = orvtest::udf::SevenZipList(iso);
  std::set<std::string> listed_paths, expected_paths;
  for (const auto& [path, props] : listed) listed_paths.insert("/" + path);
  for (const auto& [path, e] : expected_) expected_paths.insert(path);
  EXPECT_EQ(listed_paths, expected_paths);
  const auto& a = listed.at("Daily/Documents/a.txt");
  EXPECT_EQ(a.at("Size"), "5");
  EXPECT_EQ(a.at("Modified"), "2021-03-04 05:06:07.123456");
  if (GetParam().revision >= 0x201) {
    EXPECT_EQ(a.at("Created"), "2020-01-02 03:04:05.500000");
  }
  EXPECT_EQ(listed.at("Daily/Documents/over.bin").at("Size"), "2049");
  const auto tested = orvtest::udf::Run(orvtest::udf::SevenZip() + " t '" + iso + "'");
  EXPECT_EQ(tested.status, 0) << tested.output;
  EXPECT_NE(tested.output.find("Everything is Ok"), std::string::npos) << tested.output;
  EXPECT_EQ(tested.output.find("Error"), std::string::npos) << tested.output;
}

INSTANTIATE_TEST_SUITE_P(Revisions, UdfInterop,
                         testing::Values(Config{0x102, true, "1.02"}, Config{0x150, true, "1.50"},
                                         Config{0x201, true, "2.01"}, Config{0x250, true, "2.50"},
                                         Config{0x250, false, "2.50"}),
                         Name);

}  // namespace
}  // namespace plat::imaging
