#include "restore/restore_password.h"

#include "platform/text/encoding.h"

namespace restore {
namespace {

bool IsWhiteSpace(char16_t c) {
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

std::optional<std::string> RestoreKeyFromPassword(const std::string& typed) {
  const std::u16string trimmed = Trim(plat::Utf8ToUtf16(typed));
  if (trimmed.empty()) return std::string();
  if (trimmed.size() < kMinRestorePasswordLength || trimmed.size() > kMaxRestorePasswordLength)
    return std::nullopt;
  return plat::Utf8ToAnsi(plat::Utf16ToUtf8(trimmed));
}

}  // namespace restore
