#include "folder/archive_writer.h"

#include "folder/mirror_paths.h"
#include "platform/base/atomic_file.h"
#include "platform/fs/file_operations.h"

namespace folderjob {

bool PutArchiveInPlace(const std::string& archive_path) {
  const std::string unfinished = UnfinishedName(archive_path);
  if (plat::PublishDurably(unfinished, archive_path)) return true;
  const plat::LastErrorKeeper keep;
  plat::fs::DeleteFile(unfinished);
  return false;
}

}  // namespace folderjob
