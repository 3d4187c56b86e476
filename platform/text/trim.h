#pragma once
// White space around a text: blanks, tabs, line ends and NULs (fixed-width
// fields of devices are padded with them).

#include <string>
#include <string_view>

namespace plat {

// `text` without its leading and trailing white space.
std::string TrimWhiteSpace(std::string_view text);

}  // namespace plat
