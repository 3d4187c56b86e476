#pragma once
// Output of a shell command (stdout and stderr), for tests that check our
// results with the system's own tools (getfacl, setfacl, ...).

#include <string>

namespace orvtest {

std::string Shell(const std::string& command);
// True when `tool` is on the PATH.
bool HaveTool(const std::string& tool);

}  // namespace orvtest
