// The folder job's work for ZIP (type 4) and QVA (type 5) tasks: one
// archive per run, named by the run's start time, and the task's
// retention of earlier archives.

#include "engine/job/backup_context.h"
#include "folder/archive_retention.h"
#include "folder/fs_helpers.h"
#include "folder/mirror_dlg.h"
#include "folder/mirror_paths.h"
#include "platform/fs/file_operations.h"
#include "platform/text/path_text.h"
#include "tasks/password.h"

namespace {

using plat::DWORD;
using plat::HRESULT;

}  // namespace

bool CMirrorDlg::IsArchiveType() const {
  return task_.Type == tasks::ZipArchive || task_.Type == tasks::QvaArchive;
}

HRESULT CMirrorDlg::OpenArchive() {
  const bool zip = task_.Type == tasks::ZipArchive;
  context_.archive_file_name = folderjob::ArchiveFileName(context_.start_time, zip);
  context_.archive_path = RunOutputPath(context_.start_time);
  context_.archive_temp_path = context_.archive_path + ".temp";
  // An archive of that name belongs to another run: never replaced.
  if (RunOutputTaken(context_.start_time))
    return Fatal(plat::ERROR_ALREADY_EXISTS, kSiteArchiveOpen, context_.archive_path);
  if (zip) {
    context_.archive = folderjob::MakeZipOutput(context_.cancel);
  } else {
    context_.archive = folderjob::MakeQvaOutput(
        task_.Encryption == tasks::QveEncrypted ? tasks::UnscramblePassword(task_.Password)
                                                : std::string(),
        context_.cancel);
  }
  if (!context_.archive->Open(context_.archive_path, context_.archive_temp_path,
                              context_.security))
    return Fatal(plat::GetLastError(), kSiteArchiveOpen, context_.archive_path);
  return plat::S_OK;
}

HRESULT CMirrorDlg::AddToArchive(const std::string& source, const std::string& entry_name,
                                 bool include_streams) {
  ShowStatus(source);
  if (context_.archive->AddFile(source, entry_name, include_streams)) return plat::S_OK;
  const DWORD code = plat::GetLastError();
  if (context_.cancel.load()) return plat::E_FAIL;  // the archive is given up
  // A source that cannot be read -- whatever the reason -- is left out of
  // the archive and listed; the archive holds nothing of it and goes on.
  if (context_.archive->IsLost()) return Fatal(code, kSiteArchiveAdd, source);
  Skip(source, code);
  return plat::S_OK;
}

// A cancel that comes while the archive is being finished still takes it
// back; once the archive is being published the run completes.
HRESULT CMirrorDlg::CloseArchive(HRESULT result) {
  if (!context_.archive) return result;
  folderjob::ArchiveOutput& archive = *context_.archive;
  if (plat::SUCCEEDED(result) && !archive.Finish())
    result = Fatal(plat::GetLastError(), kSiteArchiveClose, context_.archive_path);
  if (plat::SUCCEEDED(result) && !context_.BeginPublishing()) result = plat::E_ABORT;
  const bool published = archive.Close(plat::SUCCEEDED(result));
  if (plat::SUCCEEDED(result) && !published)
    result = Fatal(plat::GetLastError(), kSiteArchiveClose, context_.archive_path);
  // An archive that misses a whole source root replaces none of the
  // earlier ones: it is kept outside the retention's list.
  if (plat::SUCCEEDED(result) && !context_.source_root_unread)
    folderjob::ApplyArchiveRetention(task_, plat::JoinPath(task_.Destination, task_.Name),
                                     context_.archive_file_name);
  return result;
}
