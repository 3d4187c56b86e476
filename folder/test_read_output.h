#pragma once
// TestReadOutput: the output of a test run, which writes nothing: each
// selected file is opened for reading as a backup would open it, and a
// source that cannot be is listed or ends the run as it would then.
//
// Threads: the job's worker only.

#include "folder/folder_output.h"

namespace folderjob {

class TestReadOutput final : public FolderOutput {
 public:
  explicit TestReadOutput(FolderRun& run) : run_(run) {}

  std::string RunOutputPath(const plat::LocalTime& /*start*/) const override { return {}; }
  plat::HRESULT Begin() override { return plat::S_OK; }
  plat::HRESULT EnterFolder(const WalkPlace& /*place*/) override { return plat::S_OK; }
  plat::HRESULT LeaveFolder(const WalkPlace& /*place*/) override { return plat::S_OK; }
  plat::HRESULT AddFile(const WalkPlace& place) override;
  plat::HRESULT Finish(plat::HRESULT result) override { return result; }

 private:
  FolderRun& run_;
};

}  // namespace folderjob
