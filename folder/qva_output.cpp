/*
 * Adapts the QVA packer to the ArchiveWriter interface so that ArchiveOutput can write QVA
 * archives. The archive is opened under its unfinished name together with a temporary path, the
 * security attributes and the password. The run's cancel flag is handed to the packer so that a
 * cancel reaches its stages.
 */
#include "folder/qva_output.h"

#include "folder/folder_run.h"
#include "folder/folder_run_context.h"
#include "folder/mirror_paths.h"
#include "kiln/qva/pack/qva_packer.h"

namespace folderjob {
namespace {

class QvaWriter final : public PipelineWriter<kiln::qva::pack::QvaPacker> {
 public:
  QvaWriter(std::string password, const std::atomic<bool>& cancel)
      : password_(std::move(password)) {
    // Only a pointer is kept, so `cancel` must outlive the writer; QvaOutput passes the run
    // context's flag.
    pipeline_.SetCancelFlag(&cancel);
  }
  bool Open(const std::string& archive_path, const std::string& temporary_path,
            const plat::security::SecurityAttributes* security) override {
    // The packer writes to the unfinished name, and Opened gets the final path with the packer's
    // result.
    return Opened(archive_path, pipeline_.Open(UnfinishedName(archive_path), temporary_path,
                                               security, password_));
  }
  bool AddFile(const std::string& source_path, const std::string& entry_name,
               bool include_streams) override {
    return pipeline_.AddFile(source_path, entry_name, include_streams);
  }
  // The writer counts as lost once the packer is no longer open.
  bool IsLost() const override { return !pipeline_.IsOpen(); }

 private:
  std::string password_;
};

}  // namespace

QvaOutput::QvaOutput(FolderRun& run, std::string password)
    : ArchiveOutput(run, false, MakeQvaWriter(std::move(password), run.context.cancel)) {}

std::unique_ptr<ArchiveWriter> MakeQvaWriter(std::string password,
                                             const std::atomic<bool>& cancel) {
  return std::make_unique<QvaWriter>(std::move(password), cancel);
}

}  // namespace folderjob
