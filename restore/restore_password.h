#pragma once
// The password typed for a restore: surrounding white space removed, then 0
// characters (no password) or 4 to 56, used as bytes of the ANSI code page
// -- the form every encrypting job keyed its output with.

#include <optional>
#include <string>

namespace restore {

inline constexpr std::size_t kMinRestorePasswordLength = 4;
inline constexpr std::size_t kMaxRestorePasswordLength = 56;

// Why `typed` (UTF-8) cannot be used -- its length, or a character the ANSI
// code page cannot hold -- or nullptr when it can.
const char* RestorePasswordRefusal(const std::string& typed);
// The key bytes for `typed`; nullopt when it is refused.
std::optional<std::string> RestoreKeyFromPassword(const std::string& typed);

}  // namespace restore
