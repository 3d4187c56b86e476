#include "platform/imaging/udf_name.h"


namespace plat::imaging::udf {
namespace {

constexpr std::uint8_t kEightBit = 8;
constexpr std::uint8_t kSixteenBit = 16;

// Length of a UTF-8 sequence from its lead byte, 0 for a byte that cannot
// start one.
int SequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// Decodes strict UTF-8: no overlong forms, no surrogates, nothing above
// U+10FFFF. False for anything else.
bool DecodeUtf8(std::string_view text, std::u32string* out) {
  static constexpr char32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
  out->clear();
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const int length = SequenceLength(lead);
    if (length == 0 || i + static_cast<std::size_t>(length) > text.size()) return false;
    char32_t code = length == 1 ? lead : lead & (0x7F >> length);
    for (int k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    if (code < kMinimum[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
      return false;
    out->push_back(code);
    i += static_cast<std::size_t>(length);
  }
  return true;
}

void AppendUnit(std::string* out, char32_t unit) {
  out->push_back(static_cast<char>(unit >> 8));
  out->push_back(static_cast<char>(unit & 0xFF));
}

// The compressed form of `text`, whole.
std::string Compress(const std::u32string& text) {
  bool narrow = true;
  for (char32_t c : text) narrow = narrow && c < 0x100;
  std::string out(1, static_cast<char>(narrow ? kEightBit : kSixteenBit));
  for (char32_t c : text) {
    if (narrow) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x10000) {
      AppendUnit(&out, c);
    } else {
      AppendUnit(&out, 0xD800 + ((c - 0x10000) >> 10));
      AppendUnit(&out, 0xDC00 + ((c - 0x10000) & 0x3FF));
    }
  }
  return out;
}

// Besides "/", NUL and the byte-order marks, the control characters: a
// reader shows or extracts them changed (7-Zip lists a line break as "_"),
// so "new\nline" would meet a real "new_line".
bool IsForbiddenCharacter(char32_t c) {
  return c < 0x20 || c == 0x7F || c == U'/' || c == 0xFEFF || c == 0xFFFE;
}

}  // namespace

HRESULT EncodeFileIdentifier(std::string_view name, std::string* compressed) {
  std::u32string text;
  if (name.empty() || name == "." || name == ".." || !DecodeUtf8(name, &text))
    return HRESULT_FROM_WIN32(ERROR_INVALID_NAME);
  for (char32_t c : text)
    if (IsForbiddenCharacter(c)) return HRESULT_FROM_WIN32(ERROR_INVALID_NAME);
  std::string out = Compress(text);
  if (out.size() > kMaxIdentifierBytes) return HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
  *compressed = std::move(out);
  return S_OK;
}

void WriteDString(std::string_view text, std::uint8_t* field, std::size_t field_size) {
  std::u32string characters;
  if (!DecodeUtf8(text, &characters)) characters.clear();
  std::string out = Compress(characters);
  // Drop whole characters until the text and the length byte fit.
  while (out.size() > field_size - 1) {
    characters.pop_back();
    out = Compress(characters);
  }
  for (std::size_t i = 0; i < field_size; ++i) field[i] = 0;
  if (characters.empty()) return;
  for (std::size_t i = 0; i < out.size(); ++i) field[i] = static_cast<std::uint8_t>(out[i]);
  field[field_size - 1] = static_cast<std::uint8_t>(out.size());
}

}  // namespace plat::imaging::udf
