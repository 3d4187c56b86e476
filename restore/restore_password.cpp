/*
 * Checks a typed restore password and derives its key bytes; both functions trim white space the
 * same way, so the text that passes the check is the text that is keyed.
 */
#include "restore/restore_password.h"

#include "platform/text/encoding.h"
#include "restore/restore_messages.h"
#include "tasks/password.h"

namespace restore {
namespace {

bool IsWhiteSpace(char16_t c) {
  // The range \t to \r covers tab, line feed, vertical tab, form feed and carriage return; U+3000
  // is the full-width space.
  return c == u' ' || (c >= u'\t' && c <= u'\r') || c == u'\u3000';
}

std::u16string Trim(std::u16string text) {
  std::size_t first = 0;
  while (first < text.size() && IsWhiteSpace(text[first])) ++first;
  std::size_t end = text.size();
  while (end > first && IsWhiteSpace(text[end - 1])) --end;
  return text.substr(first, end - first);
}

}  // namespace

const char* RestorePasswordRefusal(const std::string& typed) {
  const std::u16string trimmed = Trim(plat::Utf8ToUtf16(typed));
  if (trimmed.empty()) return nullptr;
  // Length counts UTF-16 units, so a character beyond the BMP counts as two.
  if (trimmed.size() < kMinRestorePasswordLength || trimmed.size() > kMaxRestorePasswordLength)
    return kPasswordLengthMessage;
  if (!tasks::PasswordFitsCodePage(plat::Utf16ToUtf8(trimmed), plat::AnsiCodePage()))
    return tasks::kPasswordCharactersMessage;
  return nullptr;
}

std::optional<std::string> RestoreKeyFromPassword(const std::string& typed) {
  if (RestorePasswordRefusal(typed)) return std::nullopt;
  return plat::Utf8ToAnsi(plat::Utf16ToUtf8(Trim(plat::Utf8ToUtf16(typed))));
}

}  // namespace restore
