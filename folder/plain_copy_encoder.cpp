/*
 * Copies each file through the copy pipeline, or makes it a further name of the previous
 * generation's copy when links_ finds the two the same. After each queued copy it collects
 * whatever failures the pipeline has listed. Start runs before any Encode, and End after the last
 * one; links_ is released at both.
 */
#include "folder/plain_copy_encoder.h"

#include "folder/folder_run_context.h"

namespace folderjob {

PlainCopyEncoder::PlainCopyEncoder(FolderRun& run, WriteMode mode)
    : PipelinedEncoder(run, kSiteCopy),
      replaces_earlier_copy_(mode == WriteMode::kReplaceEarlierCopy),
      links_(run) {}

plat::HRESULT PlainCopyEncoder::Start() {
  links_.Release();
  // A pipeline that cannot start ends the run, reported against the task's name.
  if (!pipeline_.Start()) return run_.Fatal(plat::GetLastError(), kSiteCopyPipeline, run_.task.Name);
  return plat::S_OK;
}

plat::HRESULT PlainCopyEncoder::Encode(const std::string& source, const std::string& output,
                                       const std::string& previous) {
  // A file falls back to a full copy when there is no previous path, the files differ, or the link
  // fails.
  if (!previous.empty() && links_.SameAsPrevious(source, output, previous) &&
      links_.LinkToPrevious(output, previous))
    return plat::S_OK;
  return Copy(source, output);
}

plat::HRESULT PlainCopyEncoder::End(plat::HRESULT result, bool complete) {
  links_.Release();
  return PipelinedEncoder::End(result, complete);
}

plat::HRESULT PlainCopyEncoder::Copy(const std::string& source, const std::string& output) {
  FolderRunContext& context = run_.context;
  // Both replace flags are true only in kReplaceEarlierCopy mode, that is, over a mirror's earlier
  // copy.
  pipeline_.Copy({
      .sequence = run_.file_sequence,
      .source_path = source,
      .destination_path = output,
      .replace_when_complete = replaces_earlier_copy_,
      .replace_folder = replaces_earlier_copy_,
      .copy_streams = context.copy_streams && context.volume_features.KeepStreams(source, output),
      .copy_acl = context.copy_acls && context.volume_features.KeepAcls(source, output),
      .security = context.security,
  });
  // This takes what the pipeline has listed by now, not only failures of this file.
  return run_.TakeFailures(pipeline_.TakeFailures(), kSiteCopy);
}

}  // namespace folderjob
