#pragma once
// Paths as text: splitting and joining, with '/' the only separator. Nothing
// here reaches the file system, so a name is never checked or resolved.

#include <string>
#include <string_view>

namespace plat {

// The last component of `path`, trailing separators left aside: "a/b/" and
// "a/b" give "b", a bare name gives itself, "/" gives "".
std::string_view LastComponent(std::string_view path);
// The folder `path` lies in, trailing separators left aside: "a/b" gives "a",
// "/b" gives "/", a bare name gives "." (the current folder).
std::string ParentFolder(std::string_view path);
// Everything up to and including the last separator: "a/b" gives "a/", a
// bare name gives "" -- so FolderPart(p) + LastComponent(p) is p for a path
// that does not end in '/'.
std::string_view FolderPart(std::string_view path);
// `folder` and `name` with exactly one separator between them; an empty
// part gives the other unchanged.
std::string JoinPath(std::string_view folder, std::string_view name);
// `path` ending in one separator; "" stays "".
std::string WithTrailingSeparator(std::string_view path);

}  // namespace plat
