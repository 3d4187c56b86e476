/*
 * Encrypts each file into output plus ".qve" with QveCodec on the worker's thread. After a
 * successful encode it copies the file's security if the run asks for it. If the result matches
 * the previous generation's ".qve", the new file is deleted and replaced by a link or a copy of
 * the previous one. Read failures are sorted by JudgeFileFailure into a skip, or a fatal error at
 * the source or at the destination. Start must come first, since it sets key_ and codec_.
 */
#include "folder/qve_file_encoder.h"

#include <new>

#include "folder/folder_run.h"
#include "folder/folder_run_context.h"
#include "folder/fs_helpers.h"
#include "folder/log_lines.h"
#include "folder/mirror_paths.h"
#include "kiln/qve/qve_result.h"
#include "platform/fs/file_operations.h"
#include "tasks/password.h"

namespace folderjob {
namespace {

using plat::DWORD;
using plat::HRESULT;

// This is the text used in fatal encryption reports.
constexpr char kEncryptionFailed[] = "暗号化中にエラーが発生しました。";
const std::string kQveSuffix(EncodedFileSuffix(tasks::QveEncrypted));

}  // namespace

QveFileEncoder::QveFileEncoder(FolderRun& run, WriteMode mode)
    : run_(run), names_files_in_failure_(mode == WriteMode::kIntoNewGeneration), links_(run) {}

// assign keeps the size and overwrites each byte with zero before the string is freed.
QveFileEncoder::~QveFileEncoder() { key_.assign(key_.size(), '\0'); }

HRESULT QveFileEncoder::Start() {
  links_.Release();
  key_ = tasks::UnscramblePassword(run_.task.Password);
  try {
    // A cancel stops the encoding of a large file part way.
    codec_ = std::make_unique<kiln::QveCodec>(
        [this](std::uint64_t, std::uint64_t) { return run_.context.cancel.load() ? 0 : 1; });
  } catch (const std::bad_alloc&) {
    return run_.Fatal(plat::ERROR_NOT_ENOUGH_MEMORY, kSiteQve, run_.task.Name);
  }
  return plat::S_OK;
}

HRESULT QveFileEncoder::Encode(const std::string& source, const std::string& output,
                               const std::string& previous) {
  FolderRunContext& context = run_.context;
  const std::string encrypted = output + kQveSuffix;
  // An empty previous stays empty, which later turns off both the identity check and the fallback
  // in EncryptionFailed.
  const std::string previous_encrypted = previous.empty() ? previous : previous + kQveSuffix;
  const auto* key = reinterpret_cast<const std::uint8_t*>(key_.data());
  // Any result other than kQveSuccess counts as a failure; EncryptionFailed reads GetLastError
  // first, so no call may run in between.
  if (codec_->EncodeFile(source, encrypted, key, key_.size()) != kiln::kQveSuccess)
    return EncryptionFailed(source, encrypted, previous_encrypted);

  // A failure to copy security only lists the file, and the encrypted copy is kept.
  if (context.copy_acls && context.volume_features.KeepAcls(source, encrypted) &&
      !CopyFileSecurity(source, encrypted))
    run_.SkipWithLine(source, plat::GetLastError(), kRightsFailedLine, encrypted);
  if (!previous.empty() && FilesIdentical(encrypted, previous_encrypted, context.copy_streams,
                                          links_.NeedsEqualRights(source, encrypted))) {
    // The new file is deleted first so its name is free for the link or the copy.
    plat::fs::DeleteFile(encrypted);
    return TakeFromPrevious(encrypted, previous_encrypted);
  }
  return plat::S_OK;
}

// `complete` is ignored because nothing is left pending once Encode returns.
HRESULT QveFileEncoder::End(HRESULT result, bool /*complete*/) {
  links_.Release();
  return result;
}

// A source that cannot be read is skipped; in a generation run the
// previous generation's encrypted file then stands in for it.
HRESULT QveFileEncoder::EncryptionFailed(const std::string& source, const std::string& encrypted,
                                         const std::string& previous_encrypted) {
  const DWORD code = plat::GetLastError();
  // Checked first: a failure during a cancel ends the run without a report or a skip.
  if (run_.context.cancel.load()) return plat::E_FAIL;
  switch (JudgeFileFailure(code, encrypted)) {
    case FileFailureVerdict::kFailAtDestination:
      return run_.Fatal(code, kSiteQve, encrypted);
    case FileFailureVerdict::kLeaveOut:
      run_.Skip(source, code);
      // With no previous file on disk, a skipped source simply has no output.
      if (!previous_encrypted.empty() && plat::fs::PathFileExists(previous_encrypted))
        return TakeFromPrevious(encrypted, previous_encrypted);
      return plat::S_OK;
    case FileFailureVerdict::kFailAtSource:
      break;
  }
  if (!names_files_in_failure_) return run_.Fatal(code, kSiteQve, kEncryptionFailed);
  // The source and encrypted paths are joined with CRLF before the message.
  return run_.Fatal(code, kSiteQve, source + "\r\n" + encrypted + "\r\n" + kEncryptionFailed);
}

// `output` becomes a further name of `previous`, or a copy of it when no
// link can be made.
HRESULT QveFileEncoder::TakeFromPrevious(const std::string& output, const std::string& previous) {
  // A link is tried first, then a full copy; if both fail the run ends at the output path.
  if (links_.LinkToPrevious(output, previous)) return plat::S_OK;
  if (plat::fs::CopyFile(previous, output, true)) return plat::S_OK;
  return run_.Fatal(plat::GetLastError(), kSiteQve, output);
}

}  // namespace folderjob
