#pragma once
// Path texts of the file selection. Folder paths below a root begin and end
// with "/" ("/" for the root); a full folder path is the source root, less
// its trailing "/", followed by that path, so exactly one separator joins
// them (the root "/" itself gives "/" + path).

#include <string>
#include <string_view>

// `source_root` without trailing "/" ("" for "/").
std::string_view RootPrefix(std::string_view source_root);

// Whether `path` is `folder` or lies inside it, compared by whole
// components as written (case-sensitive; repeated and trailing "/" do not
// count). An absolute path never lies in a relative folder or back.
bool IsSameOrBelowPath(std::string_view path, std::string_view folder);
