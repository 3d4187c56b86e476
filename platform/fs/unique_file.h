#pragma once
// A new, empty file or folder with a name nobody else holds, made in a given
// folder, as the program's temporary files (the run catalog, a run's own
// working folder) need it.

#include <string>
#include <string_view>

namespace plat {

// Creates folder + "/" + prefix + a unique part + ".tmp", owner-only (0600),
// and returns its path. On failure returns the empty text and sets the
// thread's last error (3 when the folder does not exist, 5 when it is denied).
std::string CreateUniqueFile(const std::string& folder, std::string_view prefix);
// Creates folder + "/" + prefix + a unique part as a new owner-only (0700)
// folder and returns its path; errors as CreateUniqueFile.
std::string CreateUniqueFolder(const std::string& folder, std::string_view prefix);

// True when `name` is a name CreateUniqueFile gives with `prefix`: the
// prefix, six letters or digits, ".tmp" -- exactly, so that leftovers of a
// killed program can be told from anything else by name.
bool IsUniqueFileName(std::string_view name, std::string_view prefix);

// The system's folder for temporary files: $TMPDIR when set, else /tmp.
std::string SystemTempFolder();

}  // namespace plat
