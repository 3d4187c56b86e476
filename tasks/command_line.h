#pragma once
// The program's command line: "/r" (run the task and exit) or "/p" (open its
// job and wait), task=NAME and the job options. Job windows receive the
// parsed options and use them in place of the task's own option values.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tasks {

struct CCommandLine {
  enum RunMode : int { None = 0, RunAndExit = 1, OpenAndWait = 2 };

  int run_mode = None;
  std::string task_name;
  std::string drive;
  int erase = 0;           // 0 quick, 1 full
  int verify = 1;          // 0 none, 1 quick, 2 full
  std::uint32_t revision = 0;  // 0 auto, else 0x102, 0x250, ...
  // Unset when the command line does not give it: the task's own
  // ResetArchiveAttr holds then (ResetsArchive).
  std::optional<int> reset_archive;
  int confirm = 1;
  int staging = 1;
  int include_acl = 1;
  int include_stream = 1;
  int nohardlink = 0;
  // Ticks the folder job's test mode, which has no other way in without a window.
  int test_mode = 0;
  std::string image_dir;
};

// What ParseCommandLine throws: the text to show ("不正なオプション: ...").
class CommandLineError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Parses a whole command-line text whose first argument is the program.
CCommandLine ParseCommandLine(std::string_view text);

// Whether a run clears the archive attribute of what it backed up: the
// command line's reset_archive when it gives one, else the task's
// ResetArchiveAttr (`task_value`).
bool ResetsArchive(const CCommandLine* command_line, std::int32_t task_value);

// Splits a command-line text into arguments with the quoting rules of
// Windows command lines: blanks separate, double quotes group, backslashes
// escape quotes only when they precede one. The first argument (the program)
// ends at the first blank, or at the closing quote when it starts with one.
std::vector<std::string> SplitCommandLine(std::string_view text);
// The inverse: a text that SplitCommandLine turns back into `arguments`.
std::string JoinCommandLine(const std::vector<std::string>& arguments);

}  // namespace tasks
