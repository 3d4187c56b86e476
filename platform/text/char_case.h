#pragma once
// Lower-casing of names for comparisons that ignore case, as the file
// filters of a task compare names and extensions.

#include <string>
#include <string_view>

namespace plat {

// `text` (UTF-8) with every letter replaced by its lower-case form (Unicode
// simple case mapping). ASCII takes a fast path; bytes that are not valid
// UTF-8 are kept as they are, so any file name can be lower-cased.
std::string CharLower(std::string_view text);
// The same, written into `out` (whose storage is reused).
void CharLower(std::string_view text, std::string& out);

}  // namespace plat
