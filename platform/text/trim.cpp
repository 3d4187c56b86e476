/*
 * Trims blanks, tabs, line ends and NULs off both ends of a text.
 */
#include "platform/text/trim.h"

namespace plat {

std::string TrimWhiteSpace(std::string_view text) {
  // The length 7 is given so that the embedded NUL is kept.
  constexpr std::string_view kWhite(" \t\r\n\v\f\0", 7);
  const std::size_t first = text.find_first_not_of(kWhite);
  if (first == std::string_view::npos) return {};
  return std::string(text.substr(first, text.find_last_not_of(kWhite) - first + 1));
}

}  // namespace plat
