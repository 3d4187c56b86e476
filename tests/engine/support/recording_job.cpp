#include "recording_job.h"

#include <algorithm>
#include <cstdio>

#include "engine/job/backup_context.h"

namespace orvtest {
namespace {

bool EndsWith(const std::string& text, const std::string& tail) {
  return !tail.empty() && text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

void RecordingJob::SetProgress(int position, int range) {
  progress.push_back(std::to_string(position) + "/" + std::to_string(range));
  if (window) window->SetProgress(position, range);
}

plat::HRESULT RecordingJob::OnBeginBackup(BackupContext& context) {
  calls.emplace_back("begin");
  run_folder = context.run_folder;
  return begin_result;
}

plat::HRESULT RecordingJob::OnEndBackup(BackupContext&, plat::HRESULT result) {
  char text[32];
  std::snprintf(text, sizeof text, "end %08x", static_cast<unsigned>(result));
  calls.emplace_back(text);
  return result;
}

plat::HRESULT RecordingJob::OnEnterDirectory(BackupContext&, const plat::fs::FileEntry&,
                                             const std::string&, const std::string& folder_name,
                                             const std::string& path) {
  calls.push_back("enter " + folder_name + "|" + path);
  return plat::S_OK;
}

plat::HRESULT RecordingJob::OnLeaveDirectory(BackupContext&, const plat::fs::FileEntry&,
                                             const std::string&, const std::string& folder_name,
                                             const std::string& path) {
  calls.push_back("leave " + folder_name + "|" + path);
  return plat::S_OK;
}

plat::HRESULT RecordingJob::OnFile(BackupContext& context, const plat::fs::FileEntry&,
                                   const std::string&, const std::string& folder_name,
                                   const std::string& path) {
  calls.push_back("file " + folder_name + "|" + path);
  if (EndsWith(path, cancelling_file)) context.cancel = true;
  return EndsWith(path, failing_file) ? file_result : plat::S_OK;
}

std::vector<std::string> FilesOf(const std::vector<std::string>& calls) {
  std::vector<std::string> files;
  for (const std::string& call : calls)
    if (call.rfind("file ", 0) == 0) files.push_back(call.substr(5));
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace orvtest
