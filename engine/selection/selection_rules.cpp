#include "engine/selection/selection_rules.h"

#include <algorithm>

#include "platform/base/filetime.h"

namespace {

bool AddAll(PatternSet& set, const std::vector<std::string>& patterns, std::string& bad_pattern) {
  for (const std::string& pattern : patterns) {
    if (!set.Add(pattern)) {
      bad_pattern = pattern;
      return false;
    }
  }
  return true;
}

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

// Text order without regard to (ASCII) case.
bool IsNotAfter(std::string_view text, std::string_view limit) {
  return !std::lexicographical_compare(limit.begin(), limit.end(), text.begin(), text.end(),
                                       [](char a, char b) {
                                         return static_cast<unsigned char>(LowerAscii(a)) <
                                                static_cast<unsigned char>(LowerAscii(b));
                                       });
}

}  // namespace

std::unique_ptr<SelectionRules> SelectionRules::Build(
    const tasks::BackupTask& task, const std::vector<std::string>& excluded_folders,
    std::string& bad_pattern) {
  std::unique_ptr<SelectionRules> rules(new SelectionRules());
  if (!AddAll(rules->directories_, task.ExcludeDirectories, bad_pattern) ||
      !AddAll(rules->extensions_, task.ExcludeExtensions, bad_pattern))
    return nullptr;
  for (const std::string& folder : excluded_folders) rules->excluded_.Add(folder);
  for (const std::string& folder : task.ExcludePaths) rules->excluded_.Add(folder);
  rules->exclude_attributes_ = task.ExcludeAttributes;
  rules->include_attributes_ = task.IncludeAttributes;
  rules->minimum_size_ = task.MinimumSize;
  rules->maximum_size_ = task.MaximumSize;
  rules->modified_only_ = task.ModifiedOnly && !task.LastBackup.empty();
  rules->last_backup_ = task.LastBackup;
  return rules;
}

bool SelectionRules::ExcludesFolderEntry(std::string_view lower_name, std::string_view extension,
                                         plat::DWORD attributes) const {
  return directories_.Matches(lower_name) || extensions_.Matches(extension) ||
         (attributes & exclude_attributes_) != 0;
}

bool SelectionRules::ExcludesFile(std::string_view extension,
                                  const plat::fs::FileEntry& entry) const {
  const auto size = static_cast<std::int64_t>(entry.size);
  const plat::DWORD attributes = entry.attributes;
  return extensions_.Matches(extension) || (minimum_size_ != 0 && size < minimum_size_) ||
         (maximum_size_ != 0 && size > maximum_size_) ||
         (attributes & include_attributes_) == 0 || (attributes & exclude_attributes_) != 0 ||
         (modified_only_ && IsOlderThanLastBackup(entry.last_write_time));
}

bool SelectionRules::IsOlderThanLastBackup(plat::FILETIME last_write) const {
  // Both texts have the fixed-width form "yyyy/mm/dd hh:mm:ss", so their
  // text order is their time order.
  const std::string written = plat::FormatLocalTime(plat::ToLocalTime(last_write));
  return IsNotAfter(written, last_backup_);
}

std::string_view ExtensionOf(std::string_view lower_name) {
  const std::size_t dot = lower_name.rfind('.');
  return dot == std::string_view::npos ? std::string_view() : lower_name.substr(dot + 1);
}
