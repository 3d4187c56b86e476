#pragma once
// VolumeFeatures: whether the volumes of a source file and of its output
// both keep ACLs and named streams, for the per-file choices of a run.
// Every file of a folder lies on that folder's volume, so the question is
// asked once per pair of folders instead of once per file (each asking
// costs several calls by path). Used by the worker thread only.

#include <string>

namespace folderjob {

class VolumeFeatures {
 public:
  bool KeepAcls(const std::string& source, const std::string& output);
  bool KeepStreams(const std::string& source, const std::string& output);
  // Forgets the answers (a new run).
  void Clear() { known_ = false; }

 private:
  void Update(const std::string& source, const std::string& output);

  bool known_ = false;
  std::string source_folder_;
  std::string output_folder_;
  bool acls_ = false;
  bool streams_ = false;
};

}  // namespace folderjob
