#include "folder/archive_output.h"

#include "folder/mirror_paths.h"
#include "kiln/qva/pack/qva_packer.h"
#include "kiln/zip/zip_pipeline.h"
#include "platform/base/atomic_file.h"
#include "platform/base/error.h"
#include "platform/fs/file_operations.h"

namespace folderjob {
namespace {

// The completed archive takes its own name; one that cannot is deleted.
bool PutInPlace(const std::string& archive_path) {
  const std::string unfinished = UnfinishedName(archive_path);
  if (plat::PublishDurably(unfinished, archive_path)) return true;
  const plat::LastErrorKeeper keep;
  plat::fs::DeleteFile(unfinished);
  return false;
}

// The part both pipelines share: their calling order from Finish on.
// AddFile, Open and IsLost differ. Both write the archive under its
// unfinished name.
template <class Pipeline>
class PipelineOutput : public ArchiveOutput {
 public:
  ~PipelineOutput() override { PipelineOutput::Close(false); }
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
    return keep && PutInPlace(archive_path_);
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

class ZipOutput final : public PipelineOutput<kiln::zip::pack::ZipPipeline> {
 public:
  explicit ZipOutput(const std::atomic<bool>& cancel) { pipeline_.SetCancelFlag(&cancel); }
  bool Open(const std::string& archive_path, const std::string& temporary_path,
            const plat::security::SecurityAttributes* security) override {
    return Opened(archive_path,
                  pipeline_.Open(UnfinishedName(archive_path), temporary_path, security));
  }
  bool AddFile(const std::string& source_path, const std::string& entry_name,
               bool /*include_streams*/) override {
    return pipeline_.AddFile(source_path, entry_name);
  }
  bool IsLost() const override { return !pipeline_.IsOpen() || pipeline_.ArchiveFailure() != 0; }
};

class QvaOutput final : public PipelineOutput<kiln::qva::pack::QvaPacker> {
 public:
  QvaOutput(std::string password, const std::atomic<bool>& cancel)
      : password_(std::move(password)) {
    pipeline_.SetCancelFlag(&cancel);
  }
  bool Open(const std::string& archive_path, const std::string& temporary_path,
            const plat::security::SecurityAttributes* security) override {
    return Opened(archive_path, pipeline_.Open(UnfinishedName(archive_path), temporary_path,
                                               security, password_));
  }
  bool AddFile(const std::string& source_path, const std::string& entry_name,
               bool include_streams) override {
    return pipeline_.AddFile(source_path, entry_name, include_streams);
  }
  bool IsLost() const override { return !pipeline_.IsOpen(); }

 private:
  std::string password_;
};

}  // namespace

std::unique_ptr<ArchiveOutput> MakeZipOutput(const std::atomic<bool>& cancel) {
  return std::make_unique<ZipOutput>(cancel);
}

std::unique_ptr<ArchiveOutput> MakeQvaOutput(std::string password,
                                             const std::atomic<bool>& cancel) {
  return std::make_unique<QvaOutput>(std::move(password), cancel);
}

}  // namespace folderjob
