// The folder job's per-file outputs for mirror (type 1) and generation
// (type 2) tasks: each file encrypted into its own ".qve" on the worker's
// thread, or compressed into its own ".gz" through the GZIP pipeline.

#include <new>

#include "engine/job/backup_context.h"
#include "folder/fs_helpers.h"
#include "folder/log_lines.h"
#include "folder/mirror_dlg.h"
#include "folder/mirror_paths.h"
#include "kiln/qve/qve_result.h"
#include "platform/fs/file_operations.h"
#include "tasks/password.h"

namespace {

using plat::DWORD;
using plat::HRESULT;

constexpr char kEncryptionFailed[] = "暗号化中にエラーが発生しました。";
const std::string kQveExtension(folderjob::EncodedFileSuffix(tasks::QveEncrypted));
const std::string kGzipExtension(folderjob::EncodedFileSuffix(tasks::GzipCompressed));

}  // namespace

HRESULT CMirrorDlg::StartPerFileOutput() {
  if (task_.Encryption == tasks::GzipCompressed) {
    if (!context_.gzip_pipeline.Start(context_.log))
      return Fatal(plat::GetLastError(), kSiteGzip, task_.Name);
    return plat::S_OK;
  }
  context_.qve_key = tasks::UnscramblePassword(task_.Password);
  try {
    // A cancel stops the encoding of a large file part way.
    context_.qve = std::make_unique<kiln::QveCodec>(
        [this](std::uint64_t, std::uint64_t) { return context_.cancel.load() ? 0 : 1; });
  } catch (const std::bad_alloc&) {
    return Fatal(plat::ERROR_NOT_ENOUGH_MEMORY, kSiteQve, task_.Name);
  }
  return plat::S_OK;
}

HRESULT CMirrorDlg::EncryptFile(const std::string& source, const std::string& output,
                                const std::string& previous) {
  const std::string encrypted = output + kQveExtension;
  const std::string previous_encrypted = previous.empty() ? previous : previous + kQveExtension;
  const bool may_link = !previous.empty() && !context_.no_hard_links;
  const auto* key = reinterpret_cast<const std::uint8_t*>(context_.qve_key.data());
  if (context_.qve->EncodeFile(source, encrypted, key, context_.qve_key.size()) != kiln::kQveSuccess)
    return EncryptionFailed(source, encrypted, previous_encrypted, may_link);

  if (context_.copy_acls && context_.volume_features.KeepAcls(source, encrypted) &&
      !folderjob::CopyFileSecurity(source, encrypted))
    SkipWithLine(source, plat::GetLastError(), folderjob::kRightsFailedLine, encrypted);
  if (may_link && folderjob::FilesIdentical(encrypted, previous_encrypted, context_.copy_streams,
                                            LinkNeedsEqualRights(source, encrypted))) {
    plat::fs::DeleteFile(encrypted);
    return TakeFromPrevious(encrypted, previous_encrypted);
  }
  return plat::S_OK;
}

// A source that cannot be read is skipped; in a generation run the
// previous generation's encrypted file then stands in for it, so the new
// generation still holds the file as it was last backed up.
HRESULT CMirrorDlg::EncryptionFailed(const std::string& source, const std::string& encrypted,
                                     const std::string& previous_encrypted, bool may_link) {
  const DWORD code = plat::GetLastError();
  if (context_.cancel.load()) return plat::E_FAIL;
  if (IsDestinationFailure(code, encrypted)) return Fatal(code, kSiteQve, encrypted);
  if (IsSkippableSource(code)) {
    Skip(source, code);
    if (may_link && plat::fs::PathFileExists(previous_encrypted))
      return TakeFromPrevious(encrypted, previous_encrypted);
    return plat::S_OK;
  }
  if (task_.Type == tasks::Mirror) return Fatal(code, kSiteQve, kEncryptionFailed);
  return Fatal(code, kSiteQve, source + "\r\n" + encrypted + "\r\n" + kEncryptionFailed);
}

// `output` becomes a further name of `previous`, or a copy of it when no
// link can be made.
HRESULT CMirrorDlg::TakeFromPrevious(const std::string& output, const std::string& previous) {
  if (LinkToPrevious(output, previous)) return plat::S_OK;
  if (plat::fs::CopyFile(previous, output, true)) return plat::S_OK;
  return Fatal(plat::GetLastError(), kSiteQve, output);
}

HRESULT CMirrorDlg::CompressFile(const std::string& source, const std::string& output,
                                 const std::string& previous) {
  folderjob::CompressRequest request;
  request.sequence = file_sequence_;
  request.source_path = source;
  request.copy_streams = context_.copy_streams;
  request.security = context_.security;
  // Written beside its final name: a mirror's earlier ".gz" stays whole
  // until the new one is complete.
  request.final_path = output + kGzipExtension;
  if (!previous.empty() && !context_.no_hard_links)
    request.previous_path = previous + kGzipExtension;
  request.copy_acl =
      context_.copy_acls && context_.volume_features.KeepAcls(source, request.final_path);
  context_.gzip_pipeline.Compress(request);
  return TakeFailures(context_.gzip_pipeline.TakeFailures(), kSiteGzip);
}
