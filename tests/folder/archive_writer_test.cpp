#include "folder/archive_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "folder/mirror_paths.h"
#include "folder/qva_output.h"
#include "folder/zip_output.h"
#include "platform/base/error.h"
#include "support/scratch_dir.h"
#include "support/scratch_mount.h"

namespace {

namespace fs = std::filesystem;

// An archive that cannot be completed reports the code of the write that
// failed, not what closing and deleting it left behind, and leaves nothing.
TEST(ArchiveWriterTest, FinishingOnAFullDiskFailsWithTheDiskFullCode) {
  const struct {
    const char* name;
    std::function<std::unique_ptr<folderjob::ArchiveWriter>(const std::atomic<bool>&)> make;
  } kinds[] = {
      {"zip", [](const std::atomic<bool>& cancel) { return folderjob::MakeZipWriter(cancel); }},
      {"qva", [](const std::atomic<bool>& cancel) { return folderjob::MakeQvaWriter("", cancel); }},
  };
  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind.name);
    orvtest::ScratchDir scratch;
    orvtest::ScratchMount disk(scratch / "small", "tmpfs", "size=1M");
    ORVTEST_REQUIRE_MOUNT(disk);
    const std::string source = scratch / "a.txt";
    orvtest::WriteAll(source, std::string(100000, 'a'));
    const std::string archive = disk.path() + "/run.zip";
    const std::atomic<bool> cancel{false};

    auto output = kind.make(cancel);
    ASSERT_TRUE(output->Open(archive, disk.path() + "/run.zip.temp", nullptr));
    orvtest::FillDisk(disk.path());
    // The write fails at once or, queued, only when the archive is finished.
    if (output->AddFile(source, "a.txt", false)) {
      plat::SetLastError(0);
      EXPECT_FALSE(output->Finish());
    } else {
      EXPECT_TRUE(output->IsLost());
    }
    EXPECT_EQ(plat::GetLastError(), plat::ERROR_DISK_FULL);
    EXPECT_FALSE(output->Close(true));
    EXPECT_FALSE(fs::exists(archive));
    EXPECT_FALSE(fs::exists(folderjob::UnfinishedName(archive)));
  }
}

}  // namespace
