#include "folder/test_read_output.h"

#include "folder/folder_run.h"
#include "platform/fs/file.h"

namespace folderjob {

// A source a backup would leave out is left out here too, except a locked
// one (33): it ends a test run.
plat::HRESULT TestReadOutput::AddFile(const WalkPlace& place) {
  const std::string source = place.SourcePath();
  plat::fs::ScopedHandle file(plat::fs::CreateFile(source, plat::fs::Access::Read,
                                                   plat::fs::Share::ReadWrite, nullptr,
                                                   plat::fs::Disposition::OpenExisting,
                                                   plat::fs::FILE_FLAG_BACKUP_SEMANTICS));
  if (file.Valid()) return plat::S_OK;
  const plat::DWORD code = plat::GetLastError();
  if (code == plat::ERROR_LOCK_VIOLATION ||
      JudgeFileFailure(code, {}) != FileFailureVerdict::kLeaveOut)
    return run_.Fatal(code, kSiteTestOpen, source);
  run_.Skip(source, code);
  return plat::S_OK;
}

}  // namespace folderjob
