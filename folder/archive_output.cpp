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

// The pipelines share their calling order; only AddFile and Open differ.
// Both write the archive under its unfinished name.
template <class Pipeline>
bool CloseArchive(Pipeline& pipeline, bool& open, bool keep, const std::string& archive_path) {
  if (!open) return false;
  open = false;
  const bool complete = keep && pipeline.Finish();
  {
    const plat::LastErrorKeeper keep_error;  // why Finish failed, not what stopping left
    pipeline.Stop();
    pipeline.Close(!complete);
  }
  return complete && PutInPlace(archive_path);
}

class ZipOutput final : public ArchiveOutput {
 public:
  explicit ZipOutput(const std::atomic<bool>& cancel) { zip_.SetCancelFlag(&cancel); }
  ~ZipOutput() override { Close(false); }
  bool Open(const std::string& archive_path, const std::string& temporary_path,
            const plat::security::SecurityAttributes* security) override {
    archive_path_ = archive_path;
    open_ = zip_.Open(UnfinishedName(archive_path), temporary_path, security);
    return open_ && zip_.Start();
  }
  bool AddFile(const std::string& source_path, const std::string& entry_name,
               bool /*include_streams*/) override {
    return zip_.AddFile(source_path, entry_name);
  }
  bool IsLost() const override { return !zip_.IsOpen() || zip_.ArchiveFailure() != 0; }
  bool Close(bool keep) override { return CloseArchive(zip_, open_, keep, archive_path_); }

 private:
  kiln::zip::pack::ZipPipeline zip_;
  std::string archive_path_;
  bool open_ = false;
};

class QvaOutput final : public ArchiveOutput {
 public:
  QvaOutput(std::string password, const std::atomic<bool>& cancel)
      : password_(std::move(password)) {
    packer_.SetCancelFlag(&cancel);
  }
  ~QvaOutput() override { Close(false); }
  bool Open(const std::string& archive_path, const std::string& temporary_path,
            const plat::security::SecurityAttributes* security) override {
    archive_path_ = archive_path;
    open_ = packer_.Open(UnfinishedName(archive_path), temporary_path, security, password_);
    return open_ && packer_.Start();
  }
  bool AddFile(const std::string& source_path, const std::string& entry_name,
               bool include_streams) override {
    return packer_.AddFile(source_path, entry_name, include_streams);
  }
  bool IsLost() const override { return !packer_.IsOpen(); }
  bool Close(bool keep) override { return CloseArchive(packer_, open_, keep, archive_path_); }

 private:
  std::string password_;
  std::string archive_path_;
  kiln::qva::pack::QvaPacker packer_;
  bool open_ = false;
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
