#include "folder/file_encoder.h"

#include "folder/folder_run.h"
#include "folder/gzip_file_encoder.h"
#include "folder/plain_copy_encoder.h"
#include "folder/qve_file_encoder.h"

namespace folderjob {

std::unique_ptr<FileEncoder> MakeFileEncoder(FolderRun& run, WriteMode mode) {
  switch (run.task.Encryption) {
    case tasks::QveEncrypted: return std::make_unique<QveFileEncoder>(run, mode);
    case tasks::GzipCompressed: return std::make_unique<GzipFileEncoder>(run);
    default: return std::make_unique<PlainCopyEncoder>(run, mode);
  }
}

}  // namespace folderjob
