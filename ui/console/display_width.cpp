#include "ui/console/display_width.h"

#include <utility>
#include <vector>

namespace {

constexpr std::pair<char32_t, char32_t> kWide[] = {
    {0x1100, 0x115F}, {0x2E80, 0x303E}, {0x3041, 0x33FF}, {0x3400, 0x4DBF},
    {0x4E00, 0x9FFF}, {0xA000, 0xA4CF}, {0xAC00, 0xD7A3}, {0xF900, 0xFAFF},
    {0xFE30, 0xFE4F}, {0xFF00, 0xFF60}, {0xFFE0, 0xFFE6}, {0x1F300, 0x1F64F},
    {0x20000, 0x3FFFD},
};

int CodePointWidth(char32_t code) {
  if (code >= 0x0300 && code <= 0x036F) return 0;  // combining marks
  for (const auto& [first, last] : kWide) {
    if (code >= first && code <= last) return 2;
  }
  return 1;
}

bool IsContinuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// One character on the screen: where its bytes begin and how wide it is.
struct Glyph {
  std::size_t offset;
  int width;
};

// Splits the text at the start of each UTF-8 sequence. Only the width
// depends on the decoded value, so a malformed sequence simply counts as one
// narrow character, as the terminal shows it.
std::vector<Glyph> Glyphs(std::string_view utf8) {
  std::vector<Glyph> glyphs;
  std::size_t i = 0;
  while (i < utf8.size()) {
    const std::size_t start = i++;
    char32_t code = static_cast<unsigned char>(utf8[start]);
    if (code >= 0xC0) {
      code &= code >= 0xF0 ? 0x07 : code >= 0xE0 ? 0x0F : 0x1F;
      for (; i < utf8.size() && IsContinuation(utf8[i]); ++i) {
        code = (code << 6) | (static_cast<unsigned char>(utf8[i]) & 0x3F);
      }
    }
    glyphs.push_back({start, CodePointWidth(code)});
  }
  return glyphs;
}

}  // namespace

int DisplayWidth(std::string_view utf8) {
  int width = 0;
  for (const Glyph& glyph : Glyphs(utf8)) width += glyph.width;
  return width;
}

std::string KeepTail(std::string_view utf8, int columns) {
  const std::vector<Glyph> glyphs = Glyphs(utf8);
  int width = DisplayWidth(utf8);
  if (width <= columns) return std::string(utf8);
  if (columns <= 0) return {};
  width = 1;  // the ellipsis
  std::size_t start = glyphs.size();
  while (start > 0 && width + glyphs[start - 1].width <= columns) width += glyphs[--start].width;
  const std::size_t offset = start < glyphs.size() ? glyphs[start].offset : utf8.size();
  return "…" + std::string(utf8.substr(offset));
}
