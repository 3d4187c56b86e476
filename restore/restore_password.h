#pragma once
// The password typed for a restore: surrounding white space removed, then 0
// characters (no password) or 4 to 56, used as bytes of the ANSI code page
// -- the form every encrypting job keyed its output with.

#include <optional>
#include <string>

namespace restore {

inline constexpr std::size_t kMinRestorePasswordLength = 4;
inline constexpr std::size_t kMaxRestorePasswordLength = 56;

// The key bytes for `typed` (UTF-8); nullopt when its length breaks the rule.
std::optional<std::string> RestoreKeyFromPassword(const std::string& typed);

}  // namespace restore
