#include "app/cli/password_input.h"

#include <cstdlib>
#include <fstream>

#include "platform/session/terminal.h"

namespace app::cli {
namespace {

bool FirstLineOf(const std::string& path, std::string& line) {
  std::ifstream in(path, std::ios::binary);
  if (!in || !std::getline(in, line)) return false;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

}  // namespace

bool ReadPassword(const PasswordSource& source, std::string& password, std::string& error) {
  if (source.file) {
    if (FirstLineOf(*source.file, password)) return true;
    error = "cannot read the password file: " + *source.file;
    return false;
  }
  if (const char* variable = std::getenv("ORVANDEL_PASSWORD")) {
    password = variable;
    return true;
  }
  if (!plat::ReadSecretLine("パスワード (password): ", password)) {
    error = "no password: use a terminal, --password-file FILE or ORVANDEL_PASSWORD";
    return false;
  }
  if (!source.confirm_on_prompt) return true;
  std::string again;
  if (!plat::ReadSecretLine("パスワード（確認） (again): ", again) || again != password) {
    error = "パスワードが一致しません。";
    return false;
  }
  return true;
}

}  // namespace app::cli
