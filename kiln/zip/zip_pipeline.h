#pragma once
// ZipPipeline: one ZIP archive being written -- the three stages of the
// chain in one object, deflater, writer and builder, with the builder's
// operations as its face (see zip_builder.h for what each one does and how
// failures are told apart):
//
//   kiln::zip::pack::ZipPipeline zip;
//   if (!zip.Open(archive, archive + ".temp", security) || !zip.Start()) ...fail
//   for each folder and file: if (!zip.AddFile(path, name)) ...skip or fail
//   const bool written = zip.Finish();
//   zip.Stop();
//   zip.Close(/*delete_archive=*/run_failed || !written);
//
// The builder type is a parameter only so that tests can put in one whose
// reads fail; everything else uses ZipPipeline.

#include <string>
#include <vector>

#include "kiln/zip/zip_builder.h"

namespace kiln::zip::pack {

template <class Builder>
class BasicZipPipeline {
 public:
  explicit BasicZipPipeline(ZipSettings settings = {}) : builder_(deflater_, writer_, settings) {}

  bool Open(const std::string& archive_path, const std::string& temporary_path,
            const plat::security::SecurityAttributes* security) {
    return builder_.Open(archive_path, temporary_path, security);
  }
  bool Start() { return builder_.Start(); }
  bool AddFile(const std::string& source_path, const std::string& entry_name) {
    return builder_.AddFile(source_path, entry_name);
  }
  // True when the archive was completed; false when it failed and was
  // deleted (or was not open).
  bool Finish() {
    builder_.Finish();
    return builder_.Complete();
  }
  void Cancel() { builder_.Cancel(); }
  void SetCancelFlag(const std::atomic<bool>* cancel) { builder_.SetCancelFlag(cancel); }
  void Stop() { builder_.Stop(); }
  void Close(bool delete_archive) { builder_.Close(delete_archive); }
  void ReportFailure(plat::DWORD code, ZIPQUEUEITEM* item, bool abort) {
    builder_.ReportFailure(code, item, abort);
  }
  plat::DWORD ArchiveFailure() const { return builder_.ArchiveFailure(); }
  bool IsOpen() const { return builder_.IsOpen(); }
  // The builder's error list: sources that were not added, archive failures.
  std::vector<kiln::stream::StreamError<ZIPQUEUEITEM>> Errors() const { return builder_.Errors(); }

  Builder& builder() { return builder_; }
  ZipDeflater& deflater() { return deflater_; }
  ZipWriter& writer() { return writer_; }

 private:
  // Declared first, destroyed last: the builder stops the chain before the
  // stages below it go.
  ZipDeflater deflater_;
  ZipWriter writer_;
  Builder builder_;
};

using ZipPipeline = BasicZipPipeline<ZipBuilder>;

}  // namespace kiln::zip::pack
