/*
 * Recognises backups by extension, makes names printable, and walks a folder tree depth-first,
 * collecting relative paths of QVE files and of each subfolder that is not a reparse point; a
 * folder is recorded before it is walked, so a parent precedes its children.
 */
#include "restore/restore_paths.h"

#include <cctype>

#include "platform/fs/folder_enumerator.h"

namespace restore {
namespace {

bool HasExtension(std::string_view path, std::string_view lower_extension) {
  if (path.size() < lower_extension.size()) return false;
  const std::string_view tail = path.substr(path.size() - lower_extension.size());
  for (std::size_t i = 0; i < tail.size(); ++i) {
    // The unsigned cast keeps tolower defined for bytes above 0x7F.
    if (std::tolower(static_cast<unsigned char>(tail[i])) != lower_extension[i]) return false;
  }
  return true;
}

void CollectBelow(const std::string& folder, const std::string& relative, QveTree& found) {
  plat::fs::FolderEnumerator entries;
  // A folder that cannot be opened is skipped without a report.
  if (!entries.Open(relative.empty() ? folder : folder + "/" + relative)) return;
  plat::fs::FileEntry entry;
  while (entries.Next(entry)) {
    const std::string& name = entry.name;
    const std::string path = relative.empty() ? name : relative + "/" + name;
    if (entry.attributes & plat::fs::FILE_ATTRIBUTE_DIRECTORY) {
      // Reparse points, such as symbolic links, are neither listed nor entered, so the walk stays
      // inside the tree.
      if (!(entry.attributes & plat::fs::FILE_ATTRIBUTE_REPARSE_POINT)) {
        found.folders.push_back(path);
        CollectBelow(folder, path, found);
      }
    } else if (HasQveExtension(name)) {
      found.files.push_back(path);
    }
  }
}

}  // namespace

bool HasQveExtension(std::string_view path) { return HasExtension(path, ".qve"); }
bool HasQvaExtension(std::string_view path) { return HasExtension(path, ".qva"); }

std::string PrintableName(std::string_view name) {
  std::string printable(name);
  for (char& c : printable) {
    // Bytes below 0x20 and DEL become '?'; bytes from 0x80 up pass unchanged.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  }
  return printable;
}

QveTree CollectQveTree(const std::string& folder) {
  QveTree found;
  CollectBelow(folder, "", found);
  return found;
}

}  // namespace restore
