#pragma once
// GenerationOutput: the output of a mirror task with generations (Type 2):
// each run writes a new generation folder "Name/YYYY/MM/DD/hhmmss" named by
// its start, in which every file unchanged since the previous generation
// (the task's LastGeneration) is a further name of that generation's file.
// The folder is written under its unfinished name and takes its own only
// once the run has succeeded; a failed or cancelled run removes it, with
// the dated levels made for it alone.
//
// Threads: the job's worker only.

#include <string>

#include "folder/tree_copy_output.h"

namespace folderjob {

class GenerationOutput final : public TreeCopyOutput {
 public:
  GenerationOutput(FolderRun& run, std::unique_ptr<FileEncoder> encoder)
      : TreeCopyOutput(run, std::move(encoder)) {}

  std::string RunOutputPath(const plat::LocalTime& start) const override;
  plat::HRESULT Begin() override;
  plat::HRESULT AddFile(const WalkPlace& place) override;
  plat::HRESULT Finish(plat::HRESULT result) override;

 private:
  plat::HRESULT Publish(plat::HRESULT result);

  bool created_ = false;  // this run made its generation folder
};

}  // namespace folderjob
