// What a headless disc run tells its terminal: the progress line while the
// discs are written (run under script(1), which gives the program a
// terminal) and the summary line at its end, on a virtual recorder.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using orvtest::ProgramResult;
using orvtest::WriteAll;

constexpr std::size_t kBlock = 2048;

// Quoted for sh: the text between single quotes, each quote closed and
// given escaped.
std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

class DiscConsoleE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(drives_);
    setenv("ORVANDEL_VIRTUAL_RECORDER", drives_.c_str(), 1);
  }
  void TearDown() override { unsetenv("ORVANDEL_VIRTUAL_RECORDER"); }

  // Task "T" over one source folder per file, each of `blocks` blocks, in
  // this order: with discs of 2600 sectors, a file of 800 blocks and one of
  // 1300 never share a disc, so each file of 1300 after the first takes a
  // disc of its own.
  void WriteTask(const std::vector<std::size_t>& blocks) {
    std::string sources;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
      const std::string root = dir_ / ("src/s" + std::to_string(i));
      WriteAll(root + "/f.bin", std::string(blocks[i] * kBlock, static_cast<char>('a' + i)));
      sources += (sources.empty() ? "" : ";") + root;
    }
    WriteAll(dir_ / "home/Task/T.task", "[Task]\nName=T\nSource=" + sources +
                                            "\nType=0\n[Exclude]\nFileAttributes=00000000\n"
                                            "[Include]\nFileAttributes=ffffffff\n[Options]\n");
  }

  void Queue(const std::string& lines) { WriteAll(drives_ + "/d.queue", lines); }

  static std::vector<std::string> Arguments() {
    return {ORVANDEL_BINARY, "/r", "task=T", "drive=Virtual d", "confirm=off"};
  }

  orvtest::ScratchDir dir_;
  const std::string drives_ = dir_ / "drives";
};

// While a disc is written the line shows its part written, the disc and
// what the drive is doing, as the window's labels do.
TEST_F(DiscConsoleE2e, TheProgressLineShowsEachDiscsPartWritten) {
  if (std::system("command -v script >/dev/null 2>&1") != 0) GTEST_SKIP() << "script(1) is not installed";
  WriteTask({800, 1300});
  Queue("DVD+R 2600\nDVD+R 2600\n");
  // A terminal wide enough for the whole line.
  std::string command = "stty cols 200 && exec";
  for (const std::string& argument : Arguments()) command += " " + Quoted(argument);
  const ProgramResult run =
      orvtest::RunProgram({"/bin/sh", "-c", "exec script -qefc " + Quoted(command) + " /dev/null"});
  ASSERT_EQ(run.exit_status, 0) << run.out << run.err;

  std::vector<std::string> lines;
  for (std::size_t start = 0, end; start < run.out.size(); start = end + 1) {
    end = std::min(run.out.find_first_of("\r\n", start), run.out.size());
    std::string line = run.out.substr(start, end - start);
    if (line.ends_with("\x1b[K")) line.resize(line.size() - 3);  // the rest of the line cleared
    lines.push_back(line);
  }
  for (const char* disc : {"2枚中、1枚目", "2枚中、2枚目"}) {
    SCOPED_TRACE(disc);
    const std::regex written(std::string(R"(^\[#{24}\] 100% .* )") + disc + " 書き込み中$");
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                            [&](const std::string& line) { return std::regex_search(line, written); }))
        << run.out;
    const std::regex part(std::string(R"(^\[#*-+\] [1-9][0-9]?% .* )") + disc + " 書き込み中$");
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                            [&](const std::string& line) { return std::regex_search(line, part); }))
        << run.out;
  }
}

// A run that fails counts the files of the discs it wrote, not every file
// it laid out.
TEST_F(DiscConsoleE2e, AFailedRunCountsOnlyTheFilesOfWrittenDiscs) {
  const struct {
    const char* name;
    std::string queue;
    const char* summary;
  } cases[] = {
      {"disc 2 of 3 fails", "DVD+R 2600\nDVD+R 2600 write-error=100\nDVD+R 2600\n",
       "T: failed: 1 files, 1,638,400 bytes, 0 skipped, "},
      {"disc 1 fails its verification", "DVD+R 2600 corrupt=300\n", "T: failed: 0 files, 0 bytes, 0 skipped, "},
  };
  WriteTask({800, 1300, 1300});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(drives_);
    fs::create_directories(drives_);
    Queue(c.queue);
    const ProgramResult run = orvtest::RunProgram(Arguments());
    EXPECT_EQ(run.exit_status, 1) << run.out << run.err;
    EXPECT_NE(run.out.find(c.summary), std::string::npos) << run.out;
  }
}

}  // namespace
