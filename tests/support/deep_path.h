#pragma once
// Paths longer than the system takes in one piece (PATH_MAX), made and read
// by the tests the way the system allows: folder by folder, each opened
// inside the one before.

#include <string>

namespace orvtest {

// Makes folders of 200 characters below `base`, one inside the other, until
// the path of a file at the bottom is longer than `length` (at least
// PATH_MAX), and writes `content` into the file `name` there; the file's path.
std::string WriteDeepFile(const std::string& base, const std::string& name,
                          const std::string& content, std::size_t length = 0);

// The content of the file at `path`, however long; "(unreadable)" when it
// cannot be read.
std::string ReadDeepFile(const std::string& path);

}  // namespace orvtest
