#include "kiln/qva/entry_name.h"

#include <algorithm>

#include "platform/text/encoding.h"

namespace kiln::qva {
namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool IsDrivePrefix(std::string_view part) {
  return part.size() >= 2 && IsAsciiLetter(part[0]) && part[1] == ':';
}

bool IsPlainPart(std::string_view part) { return !part.empty() && part != "." && part != ".."; }

// A control character cannot be part of a name the format's other readers
// could create, so it marks a damaged index (or a name not to be stored).
bool HasControlCharacter(std::string_view name) {
  return std::any_of(name.begin(), name.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

}  // namespace

std::string StoredEntryName(std::string_view relative_name) {
  if (relative_name.find('\\') != std::string_view::npos) return {};
  std::string stored(relative_name);
  std::replace(stored.begin(), stored.end(), '/', '\\');
  while (!stored.empty() && stored.back() == '\\') stored.pop_back();
  return stored;
}

bool SplitEntryName(std::string_view name, std::vector<std::string_view>& parts) {
  parts.clear();
  if (name.empty() || HasControlCharacter(name) || !plat::IsValidUtf8(name)) return false;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= name.size(); ++i) {
    if (i < name.size() && !IsSeparator(name[i])) continue;
    const std::string_view part = name.substr(start, i - start);
    if (!IsPlainPart(part)) return false;
    parts.push_back(part);
    start = i + 1;
  }
  return !IsDrivePrefix(parts.front());
}

}  // namespace kiln::qva
