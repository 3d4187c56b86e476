#pragma once
// ArchiveOutput: the part of the ZIP and QVA outputs (Types 4 and 5) that
// makes one archive per run, "Name/YYYY-MM-DD-hh-mm-ss.zip" or ".qva",
// named by the run's start and written by the output's ArchiveWriter. Each
// folder and file of the walk becomes an entry; a source that cannot be
// read is left out and listed. A kept archive joins the task's retention
// of earlier archives (archive_retention.h); what killed runs left in the
// task's folder goes when the next run begins.
//
// Threads: the job's worker only.

#include <memory>
#include <string>

#include "folder/archive_writer.h"
#include "folder/folder_output.h"

namespace folderjob {

class ArchiveOutput : public FolderOutput {
 public:
  std::string RunOutputPath(const plat::LocalTime& start) const override;
  plat::HRESULT Begin() override;
  plat::HRESULT EnterFolder(const WalkPlace& place) override;
  plat::HRESULT LeaveFolder(const WalkPlace& /*place*/) override { return plat::S_OK; }
  plat::HRESULT AddFile(const WalkPlace& place) override;
  plat::HRESULT Finish(plat::HRESULT result) override;

 protected:
  // `zip`: the archive's name ends in ".zip", else in ".qva".
  ArchiveOutput(FolderRun& run, bool zip, std::unique_ptr<ArchiveWriter> writer);

 private:
  plat::HRESULT Open();
  plat::HRESULT Add(const std::string& source, const WalkPlace& place, bool include_streams);

  FolderRun& run_;
  const bool zip_;
  const std::unique_ptr<ArchiveWriter> writer_;
  bool opened_ = false;     // Open reached the writer: Finish closes it
  std::string file_name_;   // the archive's name in the task's folder
  std::string path_;        // and its path
};

}  // namespace folderjob
