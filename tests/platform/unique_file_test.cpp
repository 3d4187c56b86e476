#include "platform/fs/unique_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "platform/base/error.h"
#include "support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;

TEST(CreateUniqueFileTest, MakesDistinctEmptyOwnerOnlyFilesWithThePrefix) {
  orvtest::ScratchDir scratch;
  std::set<std::string> names;
  for (const std::string& folder : {scratch.path().string(), scratch.path().string() + "/"}) {
    for (int i = 0; i < 20; ++i) {
      const fs::path file = plat::CreateUniqueFile(folder, "DB");
      ASSERT_FALSE(file.empty());
      EXPECT_EQ(file.parent_path(), scratch.path());
      EXPECT_THAT(file.filename().string(), ::testing::MatchesRegex("DB[A-Za-z0-9]{6}\\.tmp"));
      EXPECT_EQ(fs::file_size(file), 0u);
      EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
                fs::perms::owner_read | fs::perms::owner_write);
      names.insert(file.string());
    }
  }
  EXPECT_EQ(names.size(), 40u);
}

TEST(CreateUniqueFileTest, AMissingFolderIsAMissingPath) {
  orvtest::ScratchDir scratch;
  plat::SetLastError(0);
  EXPECT_EQ(plat::CreateUniqueFile(scratch / "missing", "DB"), "");
  EXPECT_EQ(plat::GetLastError(), plat::ERROR_PATH_NOT_FOUND);
}

}  // namespace
