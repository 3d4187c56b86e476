#pragma once
// ArchiveWriter: the one archive file a ZIP or QVA run writes, behind one
// face: opened when the run's output begins, fed one folder or file at a
// time, finished and closed when it ends. Until it is published the
// archive is written under its unfinished name (mirror_paths.h); only a
// finished archive that its run decides to keep takes its final name,
// anything else is deleted together with its temporary file. Finishing and
// publishing are two steps so that a cancel that comes while the archive
// is being finished still takes it back (engine/job/backup_context.h,
// BeginPublishing).
//
// PipelineWriter is the part the ZIP and QVA writers share: their calling
// order from Finish on. Open, AddFile and IsLost differ.
//
// Threads: the job's worker calls everything; the pipeline's stages run
// on their own threads.

#include <string>

#include "platform/base/error.h"
#include "platform/security/security_attributes.h"

namespace folderjob {

class ArchiveWriter {
 public:
  virtual ~ArchiveWriter() = default;
  // Creates the archive and its temporary file and starts the pipeline;
  // false with the last error set.
  virtual bool Open(const std::string& archive_path, const std::string& temporary_path,
                    const plat::security::SecurityAttributes* security) = 0;
  // A folder or a file; false with the last error set. After a false,
  // IsLost tells whether the source was left out (the archive goes on) or
  // the archive itself failed.
  virtual bool AddFile(const std::string& source_path, const std::string& entry_name,
                       bool include_streams) = 0;
  // The archive failed (a write, a compression error, a stop) and has been
  // deleted: the run cannot go on.
  virtual bool IsLost() const = 0;
  // Completes the archive under its unfinished name: every entry written,
  // the index or directory and the end records appended. False with the
  // last error set when it could not be (the archive is then deleted).
  virtual bool Finish() = 0;
  // Lets go of the archive: a finished one takes its final name when
  // `publish`, any other is deleted. True when it was published.
  virtual bool Close(bool publish) = 0;
};

// The completed archive, written under its unfinished name, takes its own
// name; one that cannot is deleted (false with the last error set).
bool PutArchiveInPlace(const std::string& archive_path);

template <class Pipeline>
class PipelineWriter : public ArchiveWriter {
 public:
  ~PipelineWriter() override { PipelineWriter::Close(false); }
  bool Finish() override {
    finished_ = open_ && pipeline_.Finish();
    return finished_;
  }
  bool Close(bool publish) override {
    if (!open_) return false;
    open_ = false;
    const bool keep = publish && finished_;
    {
      const plat::LastErrorKeeper keep_error;  // why Finish failed, not what stopping left
      pipeline_.Stop();
      pipeline_.Close(!keep);
    }
    return keep && PutArchiveInPlace(archive_path_);
  }

 protected:
  // Remembers the archive's final name; true when the pipeline opened.
  bool Opened(const std::string& archive_path, bool opened) {
    archive_path_ = archive_path;
    open_ = opened;
    finished_ = false;
    return open_ && pipeline_.Start();
  }

  Pipeline pipeline_;

 private:
  std::string archive_path_;
  bool open_ = false;
  bool finished_ = false;
};

}  // namespace folderjob
