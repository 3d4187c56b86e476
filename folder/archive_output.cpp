#include "folder/archive_output.h"

#include "folder/archive_retention.h"
#include "folder/folder_run.h"
#include "folder/folder_run_context.h"
#include "folder/fs_helpers.h"
#include "folder/mirror_paths.h"
#include "platform/fs/file_operations.h"
#include "platform/text/path_text.h"

namespace folderjob {

using plat::HRESULT;

ArchiveOutput::ArchiveOutput(FolderRun& run, bool zip, std::unique_ptr<ArchiveWriter> writer)
    : run_(run), zip_(zip), writer_(std::move(writer)) {}

std::string ArchiveOutput::RunOutputPath(const plat::LocalTime& start) const {
  return plat::JoinPath(plat::JoinPath(run_.task.Destination, run_.task.Name),
                        ArchiveFileName(start, zip_));
}

// What a killed run left in the task's folder is safe to delete (its name
// says that it is unfinished) and would otherwise stay for good.
HRESULT ArchiveOutput::Begin() {
  FolderRunContext& context = run_.context;
  context.base_folder = BaseFolder(run_.task.Name, false, context.start_time);
  opened_ = false;
  for (const FolderEntryPath& entry :
       ListFolderEntries(plat::JoinPath(run_.task.Destination, run_.task.Name)))
    if (!entry.is_folder && IsUnfinishedArchiveName(plat::LastComponent(entry.path)))
      plat::fs::DeleteFile(entry.path);
  if (plat::FAILED(run_.MakeBaseFolder())) return plat::E_FAIL;
  return Open();
}

HRESULT ArchiveOutput::Open() {
  const FolderRunContext& context = run_.context;
  file_name_ = ArchiveFileName(context.start_time, zip_);
  path_ = RunOutputPath(context.start_time);
  // An archive of that name belongs to another run: never replaced.
  if (IsRunOutputTaken(*this, context.start_time))
    return run_.Fatal(plat::ERROR_ALREADY_EXISTS, kSiteArchiveOpen, path_);
  opened_ = true;
  if (!writer_->Open(path_, path_ + ".temp", context.security))
    return run_.Fatal(plat::GetLastError(), kSiteArchiveOpen, path_);
  return plat::S_OK;
}

HRESULT ArchiveOutput::EnterFolder(const WalkPlace& place) {
  const std::string source = place.SourcePath();
  run_.ShowStatus(source);
  return Add(source, place, true);
}

HRESULT ArchiveOutput::AddFile(const WalkPlace& place) {
  return Add(place.SourcePath(), place, run_.context.copy_streams);
}

HRESULT ArchiveOutput::Add(const std::string& source, const WalkPlace& place,
                           bool include_streams) {
  if (writer_->AddFile(source, ArchiveEntryName(place.folder_name, place.path), include_streams))
    return plat::S_OK;
  const plat::DWORD code = plat::GetLastError();
  if (run_.context.cancel.load()) return plat::E_FAIL;  // the archive is given up
  // A source that cannot be read -- whatever the reason -- is left out of
  // the archive and listed; the archive holds nothing of it and goes on.
  if (writer_->IsLost()) return run_.Fatal(code, kSiteArchiveAdd, source);
  run_.Skip(source, code);
  return plat::S_OK;
}

// A cancel that comes while the archive is being finished still takes it
// back; once the archive is being published the run completes.
HRESULT ArchiveOutput::Finish(HRESULT result) {
  if (!opened_) return result;
  if (plat::SUCCEEDED(result) && !writer_->Finish())
    result = run_.Fatal(plat::GetLastError(), kSiteArchiveClose, path_);
  if (plat::SUCCEEDED(result) && !run_.context.BeginPublishing()) result = plat::E_ABORT;
  const bool published = writer_->Close(plat::SUCCEEDED(result));
  if (plat::SUCCEEDED(result) && !published)
    result = run_.Fatal(plat::GetLastError(), kSiteArchiveClose, path_);
  // An archive that misses a whole source root replaces none of the
  // earlier ones: it is kept outside the retention's list.
  if (plat::SUCCEEDED(result) && !run_.context.source_root_unread)
    ApplyArchiveRetention(run_.task, plat::JoinPath(run_.task.Destination, run_.task.Name),
                          file_name_);
  return result;
}

}  // namespace folderjob
