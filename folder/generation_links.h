#pragma once
// GenerationLinks: a file of the new generation made a further name (a
// hard link) of the previous generation's file when the two are the same,
// so that unchanged files take no room again. The folders of the current
// file in the source, the previous generation and the new one are held
// open, so that files are compared and linked by name.
//
// Threads: the job's worker only.

#include <string>

#include "folder/held_folder.h"

namespace folderjob {

class FolderRun;

class GenerationLinks {
 public:
  explicit GenerationLinks(FolderRun& run) : run_(run) {}

  // The source and the previous generation's file have the same time,
  // size and content (and rights, and streams, where the run copies them).
  bool SameAsPrevious(const std::string& source, const std::string& output,
                      const std::string& previous);
  // Makes `output` a further name of `previous`; false when no link could
  // be made (logged), so that the caller produces the file another way.
  bool LinkToPrevious(const std::string& output, const std::string& previous);
  // With rights copied, a file whose rights changed is not linked: giving
  // the shared file the new rights would change the older generation too.
  bool NeedsEqualRights(const std::string& source, const std::string& output);
  // Lets the held folders go (a later run must not find a folder that was
  // replaced meanwhile).
  void Release();

 private:
  FolderRun& run_;
  HeldFolder source_folder_, previous_folder_, output_folder_;
};

}  // namespace folderjob
