#pragma once
// MirrorOutput: the output of a mirror task (Type 1): the task's folder
// below the destination holds the latest copy of every source. Each file's
// copy replaces the earlier one only once it is complete, so nothing the
// mirror held is lost to a failed run; what a killed run left beside the
// mirror's entries goes when the next run begins.
//
// A source file that became a folder: the folder is built beside the
// copy that still holds its name (a stand-in), and takes the name once it
// is complete -- the copy goes only then.
//
// Threads: the job's worker only.

#include <optional>
#include <string>

#include "folder/tree_copy_output.h"

namespace folderjob {

class MirrorOutput final : public TreeCopyOutput {
 public:
  MirrorOutput(FolderRun& run, std::unique_ptr<FileEncoder> encoder)
      : TreeCopyOutput(run, std::move(encoder)) {}

  std::string RunOutputPath(const plat::LocalTime& /*start*/) const override { return {}; }
  plat::HRESULT Begin() override;
  plat::HRESULT LeaveFolder(const WalkPlace& place) override;
  plat::HRESULT AddFile(const WalkPlace& place) override { return EncodeFile(place, {}); }
  plat::HRESULT Finish(plat::HRESULT result) override;

 protected:
  std::string WrittenAt(const std::string& path) const override;
  plat::HRESULT FolderNameHeldByFile(const std::string& folder) override;

 private:
  plat::HRESULT EndRebuild(const WalkPlace& place);

  // The mirror's folder built beside its name while that name still holds
  // the copy of a file. Never more than one at a time, since a stand-in
  // starts empty.
  struct Rebuild {
    std::string folder;    // the mirror's path, without a trailing "/"
    std::string stand_in;  // where its entries are written meanwhile
  };
  std::optional<Rebuild> rebuild_;
};

}  // namespace folderjob
