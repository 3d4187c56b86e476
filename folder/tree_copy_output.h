#pragma once
// TreeCopyOutput: the part of the mirror and generation outputs that
// re-makes the source tree below the run's base folder: a folder for each
// source folder (made on entering it, its times or rights copied on
// leaving it) and each file through the run's file encoder.
//
// Threads: the job's worker only.

#include <memory>
#include <string>

#include "folder/file_encoder.h"
#include "folder/folder_output.h"

namespace folderjob {

class TreeCopyOutput : public FolderOutput {
 public:
  plat::HRESULT EnterFolder(const WalkPlace& place) override;
  plat::HRESULT LeaveFolder(const WalkPlace& place) override;

 protected:
  TreeCopyOutput(FolderRun& run, std::unique_ptr<FileEncoder> encoder);

  // The output path of `place` (a folder's without a trailing "/").
  std::string OutputPath(const WalkPlace& place) const;
  std::string OutputFolder(const WalkPlace& place) const;
  // Where the run writes the output `path`: the path itself, unless the
  // output puts it elsewhere for now.
  virtual std::string WrittenAt(const std::string& path) const { return path; }
  // The output folder `folder` cannot be made because a file holds its
  // name (183): the run fails, unless the output can make room.
  virtual plat::HRESULT FolderNameHeldByFile(const std::string& folder);
  // The file at `place` through the encoder; `previous` as Encode takes it.
  plat::HRESULT EncodeFile(const WalkPlace& place, const std::string& previous);

  FolderRun& run_;
  const std::unique_ptr<FileEncoder> encoder_;

 private:
  bool MakeOutputFolder(const std::string& output, const WalkPlace& place, std::string& failing);
  plat::HRESULT CopyFolderAttributes(const WalkPlace& place);
};

}  // namespace folderjob
