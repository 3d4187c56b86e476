#include "platform/text/path_text.h"

namespace plat {
namespace {

constexpr char kSeparator = '/';

std::string_view WithoutTrailingSeparators(std::string_view path) {
  while (path.size() > 1 && path.back() == kSeparator) path.remove_suffix(1);
  return path;
}

}  // namespace

std::string_view LastComponent(std::string_view path) {
  path = WithoutTrailingSeparators(path);
  if (path == "/") return {};
  const std::size_t slash = path.rfind(kSeparator);
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string ParentFolder(std::string_view path) {
  path = WithoutTrailingSeparators(path);
  const std::size_t slash = path.rfind(kSeparator);
  if (slash == std::string_view::npos) return ".";
  return std::string(slash == 0 ? path.substr(0, 1) : path.substr(0, slash));
}

std::string_view FolderPart(std::string_view path) {
  const std::size_t slash = path.rfind(kSeparator);
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash + 1);
}

std::string JoinPath(std::string_view folder, std::string_view name) {
  if (folder.empty()) return std::string(name);
  if (name.empty()) return std::string(folder);
  const bool folder_ends = folder.back() == kSeparator;
  const bool name_begins = name.front() == kSeparator;
  if (folder_ends && name_begins) name.remove_prefix(1);
  std::string joined(folder);
  if (!folder_ends && !name_begins) joined += kSeparator;
  return joined.append(name);
}

std::string WithTrailingSeparator(std::string_view path) {
  std::string result(path);
  if (!result.empty() && result.back() != kSeparator) result += kSeparator;
  return result;
}

}  // namespace plat
