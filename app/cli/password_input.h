#pragma once
// Where orvandel-cli takes a password from, in this order: --password-file
// FILE (its first line), the environment variable ORVANDEL_PASSWORD, or a
// prompt on the terminal without echo. Never from an argument: arguments are
// visible to every user of the machine.

#include <optional>
#include <string>

namespace app::cli {

struct PasswordSource {
  std::optional<std::string> file;  // --password-file
  bool confirm_on_prompt = false;   // ask twice when prompting
};

// False with `error` set when no password could be read.
bool ReadPassword(const PasswordSource& source, std::string& password, std::string& error);

}  // namespace app::cli
