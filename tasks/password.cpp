/*
 * Converts a task password to its stored hexadecimal form and back. ScramblePassword lays out the
 * marker and the password as little-endian UTF-16 in a zero-filled 128-byte block, enciphers the
 * block under a key built from a 64-bit password key, and writes it as hexadecimal.
 * UnscramblePassword undoes each step and then checks the marker. The overloads without a key take
 * it from PasswordKey in the settings.
 */
#include "tasks/password.h"

#include <array>
#include <cstdio>

#include "kiln/crypto/blowfish.h"
#include "platform/text/encoding.h"
#include "tasks/settings.h"

namespace tasks {
namespace {

// Fixed for all time: every stored password of every installation starts
// with it, and a stored form is accepted only when it unscrambles to it.
constexpr std::string_view kMarker = "OrvandelPwd:v1";
static_assert(kMarker.size() == 14);

constexpr size_t kBlockBytes = 128;
constexpr size_t kStoredDigits = 2 * kBlockBytes;
using Block = std::array<std::uint8_t, kBlockBytes>;

// The key becomes eight bytes, most significant first: 0x0102030405060708 gives 01 02 ... 08.
kiln::BlowfishKey KeyFrom(std::uint64_t password_key) {
  std::uint8_t bytes[8];
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<std::uint8_t>(password_key >> (56 - 8 * i));
  kiln::BlowfishKey key;
  kiln::SetKey(key, bytes, sizeof bytes);
  return key;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The 128 bytes of a stored text; false unless it is exactly 256
// hexadecimal digits (hand-edited lower case is accepted).
bool ParseStored(std::string_view stored, Block& block) {
  if (stored.size() != kStoredDigits) return false;
  for (size_t i = 0; i < kBlockBytes; ++i) {
    const int high = HexDigit(stored[2 * i]);
    const int low = HexDigit(stored[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    block[i] = static_cast<std::uint8_t>(high << 4 | low);
  }
  return true;
}

}  // namespace

std::string ScramblePassword(std::string_view password, std::uint64_t password_key) {
  if (password.empty()) return {};
  const std::u16string units = plat::Utf8ToUtf16(std::string(kMarker) + std::string(password));
  // The count includes the marker. 14 + 49 = 63 units fill 126 bytes, so the last two bytes stay
  // zero as the terminator UnscramblePassword stops at. A character outside the BMP takes two
  // units.
  if (units.size() > kMarker.size() + kMaxPasswordUnits) throw PasswordTooLong();
  Block block{};
  for (size_t i = 0; i < units.size(); ++i) {
    block[2 * i] = static_cast<std::uint8_t>(units[i] & 0xFF);
    block[2 * i + 1] = static_cast<std::uint8_t>(units[i] >> 8);
  }
  kiln::EncryptBlocks(KeyFrom(password_key), block.data(), block.size());
  std::string stored;
  char digits[3];
  for (std::uint8_t byte : block) {
    std::snprintf(digits, sizeof digits, "%02X", byte);
    stored += digits;
  }
  return stored;
}

std::string UnscramblePassword(std::string_view stored, std::uint64_t password_key) {
  Block block;
  if (!ParseStored(stored, block)) return {};
  kiln::DecryptBlocks(KeyFrom(password_key), block.data(), block.size());
  std::u16string text;
  for (size_t i = 0; i < kBlockBytes; i += 2) {
    const char16_t unit = static_cast<char16_t>(block[i] | block[i + 1] << 8);
    // The first zero unit ends the text; a block with no zero unit is read to all 64 units.
    if (unit == 0) break;
    text += unit;
  }
  const std::string bytes = plat::Utf8ToCodePage(plat::Utf16ToUtf8(text), plat::kCodePageShiftJis);
  // The marker is checked after conversion to code page 932, so the returned bytes are what file
  // encryption uses. A text without the marker, or with nothing after it, gives an empty result.
  if (bytes.size() <= kMarker.size() || bytes.compare(0, kMarker.size(), kMarker) != 0) return {};
  return bytes.substr(kMarker.size());
}

// A character the code page cannot hold converts to another one, so the round trip differs and the
// password is refused. Invalid UTF-8 is refused before any conversion.
bool PasswordFitsCodePage(std::string_view password, int code_page) {
  return plat::IsValidUtf8(password) &&
         plat::CodePageToUtf8(plat::Utf8ToCodePage(password, code_page), code_page) == password;
}

std::string ScramblePassword(std::string_view password) {
  std::string problem;
  const std::optional<std::uint64_t> key = PasswordKey(problem);
  if (!key) throw PasswordKeyMalformed(problem);
  return ScramblePassword(password, *key);
}

std::string UnscramblePassword(std::string_view stored) {
  std::string problem;
  const std::optional<std::uint64_t> key = PasswordKey(problem);
  return key ? UnscramblePassword(stored, *key) : std::string();
}

std::string FindPasswordKeyProblem(const BackupTask& task) {
  std::string problem;
  // The key is looked up only for encrypting tasks, so a malformed setting blocks no other task.
  if (task.Encryption == QveEncrypted) PasswordKey(problem);
  return problem;
}

}  // namespace tasks
