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

#include "platform/text/encoding.h"
#include "tasks/backup_task.h"

namespace tasks {

inline constexpr size_t kMaxPasswordUnits = 49;
inline constexpr size_t kMinPasswordUnits = 4;

// The refusal of a password with a character the key's code page cannot
// hold: converting it would put '?' in its place, so that other passwords
// would open the same backups.
inline constexpr char kPasswordCharactersMessage[] =
    "パスワードには、シフトJIS（コードページ932）で表せる文字だけを使ってください。";

// Whether every character of `password` (UTF-8) has a form in `code_page`
// that converts back to it unchanged -- the rule for every password that
// keys encryption, wherever it is typed (task editor, set-password, restore).
bool PasswordFitsCodePage(std::string_view password, int code_page);

// Why a password cannot be stored; what() is the message to show.
class PasswordNotStored : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class PasswordTooLong : public PasswordNotStored {
 public:
  PasswordTooLong() : PasswordNotStored("パスワードが長すぎます。(49文字まで)") {}
};

// The setting PasswordKey is malformed (PasswordKey in settings.h).
class PasswordKeyMalformed : public PasswordNotStored {
 public:
  using PasswordNotStored::PasswordNotStored;
};

// The stored form of `password` (UTF-8); throws PasswordTooLong beyond 49
// UTF-16 units. An empty password is stored as an empty text.
std::string ScramblePassword(std::string_view password, std::uint64_t password_key);
// The password's bytes in code page 932, the key of file encryption; empty
// when there is none, the text is not 256 hexadecimal digits, or it does not
// unscramble under this key.
std::string UnscramblePassword(std::string_view stored, std::uint64_t password_key);

// The same with the key from the settings. With a malformed PasswordKey
// setting nothing is scrambled (PasswordKeyMalformed) and nothing is
// unscrambled (an empty password).
std::string ScramblePassword(std::string_view password);
std::string UnscramblePassword(std::string_view stored);

// Why `task` cannot be run or checked now although its stored password is
// needed (it encrypts, and PasswordKey is malformed), or an empty text.
std::string FindPasswordKeyProblem(const BackupTask& task);

}  // namespace tasks
