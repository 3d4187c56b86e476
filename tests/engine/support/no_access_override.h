#pragma once
// Permission tests as root: runs a function on a thread whose effective
// capabilities lack the file-access overrides (DAC override and read/search),
// so a folder without read permission is denied as it is to any user.
// Capabilities belong to a thread, so the rest of the test program keeps them.

#include <functional>

namespace orvtest {

// False when the overrides could not be dropped (`body` did not run).
bool RunWithoutAccessOverride(const std::function<void()>& body);

}  // namespace orvtest
