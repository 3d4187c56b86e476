#pragma once
// Names as the restore sees them: which dropped files it decodes, what they
// are restored as, and how a path is shortened for the status line.

#include <string>
#include <string_view>
#include <vector>

namespace restore {

// Whether `path` ends in ".qve" / ".qva", the case of the letters ignored.
bool HasQveExtension(std::string_view path);
bool HasQvaExtension(std::string_view path);

// `path` shortened to at most `limit` characters for a status line: the end
// is kept, cut at a separator where possible, behind "...".
std::string CompactPath(std::string_view path, std::size_t limit);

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
