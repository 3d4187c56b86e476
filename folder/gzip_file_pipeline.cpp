/*
 * Feeds files through the builder, deflater and writer stages and settles each one once the writer
 * closes it, on the writer's thread. Compress files a Settlement under the file's sequence number,
 * and OnProgress finds it again by that tag. Settle then links the file to the previous
 * generation, commits it beside its final name, or lists a failure. The lock guards the unsettled
 * map and the failure list, since both threads touch them.
 */
#include "folder/gzip_file_pipeline.h"

#include <utility>

#include "engine/log/backup_log.h"
#include "folder/fs_helpers.h"
#include "folder/log_lines.h"
#include "platform/base/atomic_file.h"
#include "platform/fs/file_operations.h"

namespace folderjob {

// Ends with complete false, so files still under way are not finished.
GZipFilePipeline::~GZipFilePipeline() { End(false); }

bool GZipFilePipeline::Start(BackupLog& log) {
  log_ = &log;
  {
    std::lock_guard guard(lock_);
    // Leftover entries and untaken failures from an earlier run are dropped, so they are not
    // matched or reported against this one.
    unsettled_.clear();
    failures_.clear();
  }
  if (!kiln::gzip::PrepareGZipPipeline(builder_, deflater_, writer_)) return false;
  running_ = builder_.Start();
  return running_;
}

void GZipFilePipeline::Compress(const CompressRequest& request) {
  kiln::gzip::GZIPQUEUEITEM* item = builder_.CreateItem();
  item->file_tag = request.sequence;
  item->source_path = request.source_path;
  item->final_path = request.final_path;
  item->copy_dacl = request.copy_acl;
  item->security = request.security;
  {
    std::lock_guard guard(lock_);
    // Recorded before Push, because the writer's thread may close and settle the file before Push
    // returns.
    unsettled_[request.sequence] = {request.source_path, request.final_path,
                                    request.previous_path, request.copy_streams,
                                    request.copy_acl};
  }
  item->callback = &GZipFilePipeline::OnProgress;
  item->user_data = this;
  builder_.Push(item);
  builder_.WaitIdle(false, kiln::stream::kNoTimeLimit);
}

void GZipFilePipeline::OnProgress(std::uint32_t event, kiln::gzip::GZIPQUEUEITEM* item,
                                  void* self) {
  if (event == kiln::stream::kProgressAfterClose)
    static_cast<GZipFilePipeline*>(self)->Settle(item->file_tag, item->destination_path);
}

void GZipFilePipeline::Settle(std::uint64_t file_tag, const std::string& temporary_path) {
  Settlement file;
  {
    std::lock_guard guard(lock_);
    const auto found = unsettled_.find(file_tag);
    // An unknown tag, for example one already cleared by End, is ignored.
    if (found == unsettled_.end()) return;
    file = std::move(found->second);
    unsettled_.erase(found);
  }
  if (LinkToPrevious(file, temporary_path)) {
    // The final name now shares the previous file's inode, so the temporary copy is no longer
    // needed.
    plat::fs::DeleteFile(temporary_path);
    return;
  }
  if (plat::CommitFileBeside(temporary_path, file.final_path)) return;
  const plat::DWORD code = plat::GetLastError();
  plat::fs::DeleteFile(temporary_path);
  std::lock_guard guard(lock_);
  failures_.push_back({file.source_path, code, file.final_path});
}

// An unchanged file compresses to the same bytes with the same times, so
// the previous generation's file can stand for it.
bool GZipFilePipeline::LinkToPrevious(const Settlement& file, const std::string& temporary_path) {
  // With rights copied, new rights on an unchanged file make it differ: a
  // link would show the old ones.
  if (file.previous_path.empty() ||
      !FilesIdentical(temporary_path, file.previous_path, file.copy_streams,
                                 file.copy_acl))
    return false;
  if (plat::fs::CreateHardLink(file.final_path, file.previous_path)) return true;
  // Another file system or the link limit: the new file is kept instead.
  LogLine(*log_, kLinkFailedCopiedLine, plat::GetLastError(), file.final_path.c_str());
  return false;
}

void GZipFilePipeline::WaitIdle() { builder_.WaitIdle(true, kiln::stream::kNoTimeLimit); }

std::vector<FileFailure> GZipFilePipeline::TakeFailures() {
  std::lock_guard guard(lock_);
  // Stage failures are merged under the lock, so the writer thread cannot append while the list is
  // being swapped out.
  CollectFailures(failures_, builder_, deflater_, writer_);
  return std::exchange(failures_, {});
}

void GZipFilePipeline::End(bool complete) {
  if (!running_) return;
  running_ = false;
  std::vector<FileFailure> failures;
  EndChain(complete, failures, builder_, deflater_, writer_);
  std::lock_guard guard(lock_);
  failures_.insert(failures_.end(), failures.begin(), failures.end());
  // Entries never settled, such as failed files, go here.
  unsettled_.clear();
}

}  // namespace folderjob
