#pragma once
// Text conversions. The program keeps UTF-8 in memory; UTF-16LE appears only
// where a stored format holds it.

#include <string>
#include <string_view>

namespace plat {

// Invalid UTF-8 sequences become U+FFFD; never throws.
std::u16string Utf8ToUtf16(std::string_view utf8);
// Unpaired surrogates become U+FFFD.
std::string Utf16ToUtf8(std::u16string_view utf16);

}  // namespace plat
