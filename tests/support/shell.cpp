#include "support/shell.h"

#include <cstdio>

namespace orvtest {

std::string Shell(const std::string& command) {
  std::string output;
  if (FILE* pipe = popen((command + " 2>&1").c_str(), "r")) {
    char chunk[256];
    while (const std::size_t got = std::fread(chunk, 1, sizeof chunk, pipe)) output.append(chunk, got);
    pclose(pipe);
  }
  return output;
}

bool HaveTool(const std::string& tool) { return !Shell("command -v '" + tool + "'").empty(); }

}  // namespace orvtest
