#include "folder/generation_links.h"

#include "folder/folder_run.h"
#include "folder/folder_run_context.h"
#include "folder/fs_helpers.h"
#include "folder/log_lines.h"
#include "platform/fs/file_operations.h"

namespace folderjob {

// The source and the previous generation's file are opened by name in
// their held folders.
bool GenerationLinks::SameAsPrevious(const std::string& source, const std::string& output,
                                     const std::string& previous) {
  FileAt source_at{source}, previous_at{previous};
  source_at.folder = source_folder_.FolderOf(source, source_at.name);
  previous_at.folder = previous_folder_.FolderOf(previous, previous_at.name);
  return FilesIdentical(source_at, previous_at, run_.context.copy_streams,
                        NeedsEqualRights(source, output));
}

// The link shares the previous generation's inode, whose rights and times
// were found equal before: nothing is written onto it, since that would
// change the older generation too.
bool GenerationLinks::LinkToPrevious(const std::string& output, const std::string& previous) {
  std::string_view output_name, previous_name;
  const plat::fs::FileHandle output_folder = output_folder_.FolderOf(output, output_name);
  const plat::fs::FileHandle previous_folder = previous_folder_.FolderOf(previous, previous_name);
  const bool linked =
      output_folder == plat::fs::INVALID_HANDLE_VALUE ||
              previous_folder == plat::fs::INVALID_HANDLE_VALUE
          ? plat::fs::CreateHardLink(output, previous)
          : plat::fs::CreateHardLinkAt(output_folder, std::string(output_name), previous_folder,
                                       std::string(previous_name));
  if (linked) return true;
  // Another file system, or the link limit reached: the caller makes the
  // file another way, so every generation stays complete.
  LogLine(run_.context.log, kLinkFailedCopiedLine, plat::GetLastError(), output.c_str());
  return false;
}

bool GenerationLinks::NeedsEqualRights(const std::string& source, const std::string& output) {
  return run_.context.copy_acls && run_.context.volume_features.KeepAcls(source, output);
}

void GenerationLinks::Release() {
  source_folder_.Release();
  previous_folder_.Release();
  output_folder_.Release();
}

}  // namespace folderjob
