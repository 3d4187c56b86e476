// The disc job in its window, started by the real program with a display:
// "/r" runs an image task at once and closes the window after it.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/run_program.h"
#include "support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using orvtest::ReadAll;
using orvtest::ScratchDir;
using orvtest::WriteAll;

TEST(DiscJobWindow, RunAtOnceSavesTheImageAndRecordsTheRun) {
  ScratchDir dir;
  WriteAll(dir / "src/a.txt", "alpha");
  fs::create_directories(dir / "dst");
  fs::create_directories(dir / "images");
  WriteAll(dir / "home/Task/T.task", "[Task]\nName=T\nType=3\nSource=" + dir / "src" + "\nDestination=" +
                                         dir / "dst" + "\n[Include]\nFileAttributes=ffffffff\n");
  setenv("ORVANDEL_UI", "window", 1);
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  const orvtest::ProgramResult result = orvtest::RunProgram(
      {ORVANDEL_BINARY, "/r", "task=T", "drive=Image CD-R 700MB", "image_dir=" + dir / "images"});
  unsetenv("ORVANDEL_UI");
  unsetenv("QT_QPA_PLATFORM");

  EXPECT_EQ(result.exit_status, 0) << result.err;
  int images = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir / "images")) {
    EXPECT_EQ(entry.path().extension(), ".iso");
    EXPECT_GT(entry.file_size(), 0u);
    ++images;
  }
  EXPECT_EQ(images, 1);
  EXPECT_NE(ReadAll(dir / "home/Task/T.task").find("LastBackup=2"), std::string::npos);
}

}  // namespace
