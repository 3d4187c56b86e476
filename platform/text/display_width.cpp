#include "platform/text/display_width.h"

#include <utility>
#include <vector>

namespace plat {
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

// Where the longest end of `utf8` that fits in `columns` begins: a byte
// offset (the text's size when nothing fits).
std::size_t TailOffset(std::string_view utf8, int columns) {
  const std::vector<Glyph> glyphs = Glyphs(utf8);
  std::size_t start = glyphs.size();
  int width = 0;
  while (start > 0 && width + glyphs[start - 1].width <= columns) width += glyphs[--start].width;
  return start < glyphs.size() ? glyphs[start].offset : utf8.size();
}

}  // namespace

int DisplayWidth(std::string_view utf8) {
  int width = 0;
  for (const Glyph& glyph : Glyphs(utf8)) width += glyph.width;
  return width;
}

std::string KeepTail(std::string_view utf8, int columns) {
  if (DisplayWidth(utf8) <= columns) return std::string(utf8);
  if (columns <= 0) return {};
  return "…" + std::string(utf8.substr(TailOffset(utf8, columns - 1)));  // a column for "…"
}

std::string CompactPath(std::string_view path, int columns) {
  if (DisplayWidth(path) <= columns) return std::string(path);
  static constexpr std::string_view kEllipsis = "...";
  std::string_view tail = path.substr(TailOffset(path, columns - static_cast<int>(kEllipsis.size())));
  if (const std::size_t slash = tail.find('/'); slash != std::string_view::npos && slash + 1 < tail.size())
    tail.remove_prefix(slash);
  return std::string(kEllipsis) + std::string(tail);
}

}  // namespace plat
