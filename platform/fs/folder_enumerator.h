#pragma once
// FolderEnumerator: the entries of one folder in the order the file system
// keeps them, "." and ".." left out, each as a FileEntry record
// (file_info.h explains the attribute mask).
//
//   FolderEnumerator entries;
//   if (!entries.Open(folder)) ...            // 2/3 missing, 5 denied
//   FileEntry entry;
//   while (entries.Next(entry)) ...
//   GetLastError() == ERROR_NO_MORE_FILES     // the normal end
//
// Unlike a Windows pattern search, opening an empty folder succeeds and the
// first Next ends it. An entry that disappears between the listing and the
// look at it is passed over. A symbolic link is reported with
// FILE_ATTRIBUTE_REPARSE_POINT and the rest of its target's record; a walk
// must not descend into a folder entry that has it (that is how links
// could leave the tree or loop). The folder path itself may be a link.

#include <string>

#include "platform/fs/file_info.h"

namespace plat::fs {

class FolderEnumerator {
 public:
  FolderEnumerator() = default;
  ~FolderEnumerator();
  FolderEnumerator(const FolderEnumerator&) = delete;
  FolderEnumerator& operator=(const FolderEnumerator&) = delete;

  // Starts listing `folder` (closing a previous listing).
  bool Open(const std::string& folder);
  // The next entry; false at the end (ERROR_NO_MORE_FILES) or on a failure.
  bool Next(FileEntry& entry);
  void Close();

 private:
  void* stream_ = nullptr;  // the system's directory stream
  std::string path_;        // folder + "/", the entry name is appended per entry
  std::size_t folder_length_ = 0;
};

}  // namespace plat::fs
