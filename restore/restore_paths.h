#pragma once
// Names as the restore sees them: which dropped files it decodes and what
// they are restored as.

#include <string>
#include <string_view>
#include <vector>

namespace restore {

// Whether `path` ends in ".qve" / ".qva", the case of the letters ignored.
bool HasQveExtension(std::string_view path);
bool HasQvaExtension(std::string_view path);

// `name` (from an archive or a folder) with control characters shown as
// '?', so that a hostile name cannot drive the terminal it is printed on.
std::string PrintableName(std::string_view name);

// Every file below `folder` whose name ends in ".qve" (any case), and every
// folder below it, as paths relative to `folder`; symbolic links to folders
// are not followed.
struct QveTree {
  std::vector<std::string> files;
  std::vector<std::string> folders;  // each after the folder it is in
};
QveTree CollectQveTree(const std::string& folder);

}  // namespace restore
