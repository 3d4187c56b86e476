/*
 * Builds one compression request per file for the per-file GZIP pipeline, which Start opens once
 * per run. Encode queues each request and then hands the run whatever failures the pipeline has
 * listed so far, so an earlier file's failure can surface on a later call.
 */
#include "folder/gzip_file_encoder.h"

#include "folder/folder_run_context.h"
#include "folder/mirror_paths.h"

namespace folderjob {
namespace {

const std::string kGzipSuffix(EncodedFileSuffix(tasks::GzipCompressed));

}  // namespace

plat::HRESULT GzipFileEncoder::Start() {
  if (!pipeline_.Start(run_.context.log))
    return run_.Fatal(plat::GetLastError(), kSiteGzip, run_.task.Name);
  return plat::S_OK;
}

plat::HRESULT GzipFileEncoder::Encode(const std::string& source, const std::string& output,
                                      const std::string& previous) {
  FolderRunContext& context = run_.context;
  CompressRequest request;
  request.sequence = run_.file_sequence;
  request.source_path = source;
  request.copy_streams = context.copy_streams;
  request.security = context.security;
  // Written beside its final name: a mirror's earlier ".gz" stays whole
  // until the new one is complete.
  request.final_path = output + kGzipSuffix;
  // With no earlier generation, previous_path stays empty and the pipeline never tries a link.
  if (!previous.empty()) request.previous_path = previous + kGzipSuffix;
  request.copy_acl =
      context.copy_acls && context.volume_features.KeepAcls(source, request.final_path);
  pipeline_.Compress(request);
  return run_.TakeFailures(pipeline_.TakeFailures(), kSiteGzip);
}

}  // namespace folderjob
