#pragma once
// Deletes a file after overwriting every stream of it -- the main stream
// and each named stream -- twice with pseudo-random bytes and once with
// zeros, each pass flushed, so that decrypted or half-written data does not
// simply stay on the disk when the file goes.

#include <string>

namespace kiln {

// False with the thread's last error when a stream could not be opened or
// overwritten or the file could not be deleted (it may then remain).
bool WipeFile(const std::string& path);

}  // namespace kiln
