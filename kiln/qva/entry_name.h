#pragma once
// Entry names inside a QVA archive: relative paths with "\" between their
// parts (the format's own separator, so that archives move between
// systems). A reader takes "/" as a separator too.
//
// An archive is outside input: a name is only ever turned into a path after
// SplitEntryName has accepted it, and the packer refuses to store a name it
// would not accept, so every archive written here can be restored whole.

#include <string>
#include <string_view>
#include <vector>

namespace kiln::qva {

// The stored form of a caller's relative name ("/" between its parts):
// "/" becomes "\" and separators at the end are dropped ("docs/" names the
// folder "docs"). Empty when a part holds a "\" itself (a Linux name may):
// every reader takes it for a separator, so "a\b" would be stored as the
// entry of "a/b" -- the name cannot be kept apart and is not stored.
std::string StoredEntryName(std::string_view relative_name);

// The parts of a stored name, split at "\" and "/". False when the name
// could lead out of the folder it is restored into or cannot be a path
// there: empty, absolute (a leading separator), a drive prefix ("C:"), an
// empty, "." or ".." part, a NUL or other control character anywhere, or
// bytes that are not UTF-8 (the format's names are UTF-8: such a name was
// damaged in the index, or cannot be stored).
bool SplitEntryName(std::string_view name, std::vector<std::string_view>& parts);

}  // namespace kiln::qva
