#include "engine/catalog/catalog.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "support/scratch_dir.h"
#include "support/scratch_mount.h"

namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::StartsWith;

class CatalogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(working);
    catalog.Create(working);
    ASSERT_FALSE(catalog.CreationError().has_value()) << catalog.CreationError()->what();
  }

  std::int32_t AddFile(std::int32_t rid, std::int32_t did, const std::string& name,
                       std::int64_t size) {
    return catalog.InsertFile(rid, did, name, size, 0x20, 1, 2, 3);
  }

  std::vector<std::string> Names(FileListColumn column, bool descending) {
    std::vector<FileListRow> rows;
    catalog.ReadFilePage(column, descending, 0, Catalog::kPageRows, rows);
    std::vector<std::string> names;
    for (const FileListRow& row : rows) names.push_back(row.location + row.filename);
    return names;
  }

  orvtest::ScratchDir scratch;
  std::string working = scratch / "work";
  Catalog catalog;
};

TEST_F(CatalogTest, LivesInTheWorkingFolderFromCreateToRelease) {
  const fs::path file = catalog.Path();
  EXPECT_EQ(file.parent_path(), fs::path(working));
  EXPECT_THAT(file.filename().string(), StartsWith("DB"));
  EXPECT_TRUE(fs::exists(file));
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

  Catalog second;
  second.Create(working);
  EXPECT_NE(second.Path(), catalog.Path());

  catalog.Release();
  second.Release();
  EXPECT_TRUE(fs::is_empty(working));
}

TEST_F(CatalogTest, TextsWithQuotesAndPercentSignsAreStoredUnchanged) {
  const std::vector<std::string> texts = {
      "it's",        "100%",    "%s%n%d",     "a\"b'c",   "'); DROP TABLE files; --",
      "under_score", "日本語 ファイル.txt", "back\\slash", "tab\there", "semi;colon",
  };
  for (const std::string& text : texts) {
    const std::int32_t rid = catalog.InsertRoot("/src/" + text, "/Task/" + text, text);
    const std::int32_t did = catalog.InsertFolder(rid, "/" + text + "/", 1, 2, 3);
    AddFile(rid, did, text, 1);
    EXPECT_EQ(catalog.GetRootSource(rid), "/src/" + text);
    EXPECT_EQ(catalog.GetRootFolderName(rid), text);
  }
  std::vector<FileListRow> rows;
  catalog.ReadFilePage(FileListColumn::Name, false, 0, Catalog::kPageRows, rows);
  ASSERT_EQ(rows.size(), texts.size());
  for (const FileListRow& row : rows) {
    EXPECT_EQ(row.location, "/src/" + row.filename + "/" + row.filename + "/");
  }
  EXPECT_EQ(catalog.CountFiles(), static_cast<std::int32_t>(texts.size()));
}

TEST_F(CatalogTest, RootsOfTwoPassesAreNumberedOneToFour) {
  const std::vector<std::string> sources = {"/home/a/Data", "/srv/Data"};
  std::vector<std::int32_t> ids;
  for (int pass = 0; pass < 2; ++pass) {
    for (std::size_t i = 0; i < sources.size(); ++i) {
      const std::string folder = i == 0 ? "Data" : "Data~1";
      ids.push_back(catalog.InsertRoot(sources[i], "/Daily/" + folder, folder));
    }
  }
  EXPECT_THAT(ids, ElementsAre(1, 2, 3, 4));
  EXPECT_EQ(catalog.GetRootSource(2), "/srv/Data");
  EXPECT_EQ(catalog.GetRootFolderName(4), "Data~1");
  EXPECT_EQ(catalog.GetRootSource(5), "");
}

TEST_F(CatalogTest, FileListPagesFollowEachOrder) {
  const std::int32_t rid = catalog.InsertRoot("/data", "/T/data", "data");
  const std::int32_t top = catalog.InsertFolder(rid, "/", 0, 0, 0);
  const std::int32_t deep = catalog.InsertFolder(rid, "/a/", 0, 0, 0);
  const std::int32_t deeper = catalog.InsertFolder(rid, "/a/b/", 0, 0, 0);
  AddFile(rid, top, "m.txt", 300);
  AddFile(rid, deep, "z.txt", 100);
  AddFile(rid, deeper, "a.txt", 200);

  struct Case {
    FileListColumn column;
    bool descending;
    std::string_view order;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {FileListColumn::Name, false, "filename ASC", {"/data/a/b/a.txt", "/data/m.txt", "/data/a/z.txt"}},
      {FileListColumn::Name, true, "filename DESC", {"/data/a/z.txt", "/data/m.txt", "/data/a/b/a.txt"}},
      {FileListColumn::Size, false, "filesize ASC", {"/data/a/z.txt", "/data/a/b/a.txt", "/data/m.txt"}},
      {FileListColumn::Size, true, "filesize DESC", {"/data/m.txt", "/data/a/b/a.txt", "/data/a/z.txt"}},
      {FileListColumn::Location, false, "srcroot||path ASC", {"/data/m.txt", "/data/a/z.txt", "/data/a/b/a.txt"}},
      // Deeper folders of one root come before their parents.
      {FileListColumn::Location, true, "srcroot||path DESC", {"/data/a/b/a.txt", "/data/a/z.txt", "/data/m.txt"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FileListOrder(c.column, c.descending), c.order);
    EXPECT_THAT(Names(c.column, c.descending), ElementsAreArray(c.expected)) << c.order;
  }
}

TEST_F(CatalogTest, PagesCoverEveryRowOnce) {
  const std::int32_t rid = catalog.InsertRoot("/data", "/T/data", "data");
  const std::int32_t did = catalog.InsertFolder(rid, "/", 0, 0, 0);
  catalog.BeginTransaction();
  // Appended, not "literal" + string: g++ 12 at -O3 warns -Wrestrict on that.
  for (int i = 0; i < 250; ++i) {
    AddFile(rid, did, std::string("f").append(std::to_string(1000 + i)), i);
  }
  catalog.CommitTransaction();

  std::vector<FileListRow> all;
  for (const int offset : {0, 100, 200, 300}) {
    std::vector<FileListRow> page;
    catalog.ReadFilePage(FileListColumn::Size, true, offset, Catalog::kPageRows, page);
    EXPECT_EQ(page.size(), static_cast<std::size_t>(std::clamp(250 - offset, 0, 100)));
    all.insert(all.end(), page.begin(), page.end());
  }
  ASSERT_EQ(all.size(), 250u);
  for (std::size_t i = 0; i < all.size(); ++i) EXPECT_EQ(all[i].filesize, 249 - static_cast<int>(i));
  EXPECT_EQ(catalog.CountFiles(), 250);
}

TEST_F(CatalogTest, ARolledBackRootLeavesNoRows) {
  catalog.BeginTransaction();
  const std::int32_t rid = catalog.InsertRoot("/data", "/T/data", "data");
  AddFile(rid, catalog.InsertFolder(rid, "/", 0, 0, 0), "x", 1);
  catalog.RollbackTransaction();
  EXPECT_EQ(catalog.CountFiles(), 0);
  EXPECT_EQ(catalog.GetRootSource(rid), "");
}

// A transaction larger than SQLite's page cache writes pages into the file
// before it ends; its rollback must still bring back what was committed.
TEST_F(CatalogTest, ARollbackAfterTheCacheSpilledKeepsTheCommittedRows) {
  catalog.BeginTransaction();
  const std::int32_t kept = catalog.InsertRoot("/kept", "/T/kept", "kept");
  const std::int32_t kept_did = catalog.InsertFolder(kept, "/", 0, 0, 0);
  const std::string kept_name(100, 'k');
  for (int i = 0; i < 5000; ++i) AddFile(kept, kept_did, kept_name + std::to_string(i), i);
  catalog.CommitTransaction();

  catalog.BeginTransaction();
  const std::int32_t rid = catalog.InsertRoot("/data", "/T/data", "data");
  const std::int32_t did = catalog.InsertFolder(rid, "/", 0, 0, 0);
  const std::string long_name(400, 'n');
  for (int i = 0; i < 20000; ++i) AddFile(rid, did, long_name + std::to_string(i), i);
  catalog.RollbackTransaction();

  EXPECT_EQ(catalog.CountFiles(), 5000);
  EXPECT_EQ(catalog.GetRootSource(kept), "/kept");
  EXPECT_EQ(catalog.GetRootSource(rid), "");
}

TEST(CatalogWithoutConnectionTest, GivesItsNoCatalogValues) {
  Catalog catalog;  // never created, or already released
  EXPECT_EQ(catalog.InsertRoot("/a", "/T/a", "a"), -1);
  EXPECT_EQ(catalog.InsertFolder(1, "/", 0, 0, 0), -1);
  EXPECT_EQ(catalog.GetRootSource(1), "");
  EXPECT_EQ(catalog.GetRootFolderName(1), "");
  EXPECT_EQ(catalog.CountFiles(), 0);
  // The operations without a "no catalog" value refuse instead of crashing.
  EXPECT_THROW(catalog.InsertFile(1, 1, "x", 1, 0, 0, 0, 0), SQLite3_Exception);
  EXPECT_THROW(catalog.BeginTransaction(), SQLite3_Exception);
}

TEST(CatalogCreationTest, AFailedCreationIsKeptAndEveryOperationRefuses) {
  orvtest::ScratchDir scratch;
  const std::string file_not_folder = scratch / "file";
  orvtest::WriteAll(file_not_folder, "x");
  for (const std::string& working : {scratch / "missing", file_not_folder}) {
    Catalog catalog;
    catalog.Create(working);  // must not throw
    ASSERT_TRUE(catalog.CreationError().has_value()) << working;
    EXPECT_EQ(catalog.CreationError()->Code(), 14);
    EXPECT_THAT(catalog.CreationError()->what(), HasSubstr(working));
    EXPECT_TRUE(catalog.HasConnection());

    const std::vector<std::function<void()>> operations = {
        [&] { catalog.CountFiles(); },
        [&] { catalog.InsertRoot("/a", "/T/a", "a"); },
        [&] { catalog.InsertFile(1, 1, "x", 1, 0, 0, 0, 0); },
        [&] { catalog.BeginTransaction(); },
        [&] {
          std::vector<FileListRow> rows;
          catalog.ReadFilePage(FileListColumn::Name, false, 0, 100, rows);
        },
    };
    for (const auto& operation : operations) {
      try {
        operation();
        ADD_FAILURE() << "no exception";
      } catch (const SQLite3_Exception& e) {
        // The kept insert statement was never prepared: "Stmt is not open."
        EXPECT_THAT(e.what(), ::testing::EndsWith("is not open."));
        EXPECT_EQ(e.Code(), 0);
      }
    }
    catalog.Release();
  }
  EXPECT_TRUE(fs::exists(file_not_folder));
}

TEST(CatalogFullDiskTest, AFullWorkingFolderThrowsAndTheRunCanRollBackAndRelease) {
  orvtest::ScratchDir scratch;
  orvtest::ScratchMount disk(scratch / "small", "tmpfs", "size=1M");
  ORVTEST_REQUIRE_MOUNT(disk);

  Catalog catalog;
  catalog.Create(disk.path());
  ASSERT_FALSE(catalog.CreationError().has_value());
  const std::int32_t rid = catalog.InsertRoot("/data", "/T/data", "data");
  const std::int32_t did = catalog.InsertFolder(rid, "/", 0, 0, 0);
  orvtest::FillDisk(disk.path());

  int code = 0;
  try {
    catalog.BeginTransaction();
    const std::string long_name(2000, 'n');
    for (int i = 0; i < 100000; ++i) catalog.InsertFile(rid, did, long_name, i, 0, 0, 0, 0);
    catalog.CommitTransaction();
  } catch (const SQLite3_Exception& e) {
    code = e.Code();
    try {
      catalog.RollbackTransaction();
    } catch (const SQLite3_Exception&) {
      // SQLite may have rolled back on its own already.
    }
  }
  EXPECT_EQ(code & 0xFF, 13) << "SQLITE_FULL expected";  // SQLITE_FULL
  EXPECT_EQ(catalog.CountFiles(), 0);
  const std::string path = catalog.Path();
  catalog.Release();
  EXPECT_FALSE(fs::exists(path));
}

}  // namespace
