#pragma once
// Names in a UDF volume: UTF-8 text checked and turned into OSTA compressed
// Unicode (CS0): one compression byte, then 8 bits per character when every
// character is below U+0100, else big-endian UTF-16 units.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/base/error.h"

namespace plat::imaging::udf {

// A file identifier holds at most 255 bytes, its compression byte included.
inline constexpr std::size_t kMaxIdentifierBytes = 255;

// Checks one file or folder name and gives its compressed form. Refuses
// (ERROR_INVALID_NAME) an empty name, "." and "..", a "/", control
// characters (NUL to U+001F, DEL), text that is not strict UTF-8 and the
// byte-order marks U+FEFF and U+FFFE; refuses
// (ERROR_FILENAME_EXCED_RANGE) a name longer than 254 8-bit characters or
// 127 UTF-16 units. Names are never shortened.
HRESULT EncodeFileIdentifier(std::string_view name, std::string* compressed);

// Writes `text` as a dstring into a fixed field of `field_size` bytes: the
// compressed characters that fit whole, zero fill, and the used length in
// the last byte. Meant for labels the program chooses itself.
void WriteDString(std::string_view text, std::uint8_t* field, std::size_t field_size);

}  // namespace plat::imaging::udf
