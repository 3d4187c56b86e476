#pragma once
// FolderOutput: what one folder run writes -- a mirror, a dated generation
// folder, a ZIP or a QVA archive, or nothing at all in a test run. The
// task's Type chooses it once per run (MakeFolderOutput); nothing else in
// the folder job asks the Type what to do.
//
// The job hands the output the walk of the executing pass: Begin, then
// EnterFolder, AddFile and LeaveFolder in the walk's order, then Finish
// with the pass's result (also after a failed Begin), which publishes the
// output or takes it back. When a call returns, every failure in it has
// been reported or listed through the FolderRun; a negative result ends
// the walk.
//
// Threads: the job's worker calls everything. Pipelines an output starts
// run on their own threads and hand their failures back through it.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/base/error.h"
#include "platform/base/filetime.h"
#include "platform/text/path_text.h"

namespace folderjob {

class FolderRun;

// Where the walk is: the root as the task names it, the name the selection
// gave it in the backup, and the place below it ("" for the root itself,
// else beginning with "/"; a folder's ends with "/").
struct WalkPlace {
  const std::string& source_root;
  const std::string& folder_name;
  const std::string& path;

  std::string SourcePath() const { return plat::JoinPath(source_root, path); }
};

class FolderOutput {
 public:
  virtual ~FolderOutput() = default;

  // The generation folder or the archive a run starting at `start` writes;
  // "" when the output is not named by its run (a mirror, a test run).
  virtual std::string RunOutputPath(const plat::LocalTime& start) const = 0;

  // Removes what killed runs left, makes the output's folder and starts
  // its writers; a negative result ends the pass before the walk.
  virtual plat::HRESULT Begin() = 0;
  virtual plat::HRESULT EnterFolder(const WalkPlace& place) = 0;
  virtual plat::HRESULT LeaveFolder(const WalkPlace& place) = 0;
  virtual plat::HRESULT AddFile(const WalkPlace& place) = 0;
  // Completes what is under way and publishes the output when `result`
  // succeeded, else takes back what may be taken back; the pass's result.
  virtual plat::HRESULT Finish(plat::HRESULT result) = 0;
};

// The output path of a run starting at `start`, or its unfinished form,
// exists already: it belongs to another run.
bool IsRunOutputTaken(const FolderOutput& output, const plat::LocalTime& start);

// What a task Type offers in the job's window: the caption's prefix, and
// which of the task's options a run of it takes up.
struct FolderTaskForm {
  std::string_view caption_prefix;
  bool copies_acls = false;
  bool copies_streams = false;
  bool links_generations = false;
};
FolderTaskForm FolderTaskFormOf(std::int32_t type);

// The run's output for the task's Type (and Encryption), or the test run's
// reader, which writes nothing.
std::unique_ptr<FolderOutput> MakeFolderOutput(FolderRun& run, bool test_mode);

}  // namespace folderjob
