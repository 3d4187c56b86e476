#include "engine/selection/folder_paths.h"

namespace {

void SkipSeparators(std::string_view text, std::size_t& i) {
  while (i < text.size() && text[i] == '/') ++i;
}

std::string_view NextComponent(std::string_view text, std::size_t& i) {
  const std::size_t start = i;
  while (i < text.size() && text[i] != '/') ++i;
  return text.substr(start, i - start);
}

}  // namespace

std::string_view RootPrefix(std::string_view source_root) {
  while (!source_root.empty() && source_root.back() == '/') source_root.remove_suffix(1);
  return source_root;
}

bool IsSameOrBelowPath(std::string_view path, std::string_view folder) {
  if (path.empty() || folder.empty() || (path.front() == '/') != (folder.front() == '/'))
    return false;
  std::size_t p = 0;
  std::size_t f = 0;
  for (;;) {
    SkipSeparators(path, p);
    SkipSeparators(folder, f);
    if (f == folder.size()) return true;
    if (p == path.size()) return false;
    if (NextComponent(path, p) != NextComponent(folder, f)) return false;
  }
}
