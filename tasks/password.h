#pragma once
// Task passwords as the task file stores them: never in the clear, but as
// one 128-byte Blowfish block, enciphered under the installation's password
// key (setting PasswordKey) and written as 256 upper-case hexadecimal
// digits. The block holds a fixed marker followed by the password in UTF-16
// and at least one terminating zero unit, so a password has at most 49
// UTF-16 units.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tasks {

inline constexpr size_t kMaxPasswordUnits = 49;

class PasswordTooLong : public std::length_error {
 public:
  PasswordTooLong() : std::length_error("パスワードが長すぎます。(49文字まで)") {}
};

// The stored form of `password` (UTF-8); throws PasswordTooLong beyond 49
// UTF-16 units. An empty password is stored as an empty text.
std::string ScramblePassword(std::string_view password, std::uint64_t password_key);
// The password's bytes in code page 932, the key of file encryption; empty
// when there is none, the text is not 256 hexadecimal digits, or it does not
// unscramble under this key.
std::string UnscramblePassword(std::string_view stored, std::uint64_t password_key);

// The same with the key from the settings.
std::string ScramblePassword(std::string_view password);
std::string UnscramblePassword(std::string_view stored);

}  // namespace tasks
