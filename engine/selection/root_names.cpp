#include "engine/selection/root_names.h"

#include <algorithm>

namespace {

constexpr int kMaxSuffix = 99;

// The components of `path` in lexical normal form.
std::vector<std::string_view> NormalComponents(std::string_view path) {
  const bool absolute = !path.empty() && path.front() == '/';
  std::vector<std::string_view> components;
  std::size_t i = 0;
  while (i < path.size()) {
    const std::size_t end = std::min(path.find('/', i), path.size());
    const std::string_view component = path.substr(i, end - i);
    i = end + 1;
    if (component.empty() || component == ".") continue;
    if (component == ".." && !components.empty() && components.back() != "..") {
      components.pop_back();
    } else if (component != ".." || !absolute) {
      components.push_back(component);
    }
  }
  return components;
}

}  // namespace

std::string FolderNameBase(std::string_view source_root) {
  const bool absolute = !source_root.empty() && source_root.front() == '/';
  const std::vector<std::string_view> components = NormalComponents(source_root);
  if (absolute && components.empty()) return "root";
  const std::size_t enough = absolute ? 1 : 2;
  if (components.size() < enough || components.back() == "..") return "Source";
  return std::string(components.back());
}

std::optional<RootNames::Names> RootNames::Assign(const std::string& base) {
  for (int k = 0; k <= kMaxSuffix; ++k) {
    std::string candidate = k == 0 ? base : base + "~" + std::to_string(k);
    std::string destination = "/" + task_name_ + "/" + candidate;
    if (std::find(used_.begin(), used_.end(), destination) != used_.end()) continue;
    used_.push_back(destination);
    return Names{std::move(candidate), std::move(destination)};
  }
  return std::nullopt;
}
