#include "folder/zip_output.h"

#include "folder/folder_run.h"
#include "folder/folder_run_context.h"
#include "folder/mirror_paths.h"
#include "kiln/zip/zip_pipeline.h"

namespace folderjob {
namespace {

class ZipWriter final : public PipelineWriter<kiln::zip::pack::ZipPipeline> {
 public:
  explicit ZipWriter(const std::atomic<bool>& cancel) { pipeline_.SetCancelFlag(&cancel); }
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

}  // namespace

ZipOutput::ZipOutput(FolderRun& run)
    : ArchiveOutput(run, true, MakeZipWriter(run.context.cancel)) {}

std::unique_ptr<ArchiveWriter> MakeZipWriter(const std::atomic<bool>& cancel) {
  return std::make_unique<ZipWriter>(cancel);
}

}  // namespace folderjob
