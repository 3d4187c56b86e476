#include "kiln/qve/qve_format.h"

#include <cstring>

#include "kiln/buffers/little_endian.h"
#include "platform/text/encoding.h"

namespace kiln {
namespace {

constexpr std::string_view kMagic = "BrightwaterlabEncryption";
constexpr std::size_t kVersionOffset = 24;
constexpr std::u16string_view kStreamPrefix = u":";
constexpr std::u16string_view kStreamSuffix = u":$DATA";

}  // namespace

std::array<std::uint8_t, kQveFileHeaderSize> QveFileHeader() {
  std::array<std::uint8_t, kQveFileHeaderSize> header{};
  std::memcpy(header.data(), kMagic.data(), kMagic.size());
  StoreLittleEndian(header.data() + kVersionOffset, kQveVersion);
  return header;
}

bool IsQveFileHeader(const std::uint8_t* bytes) {
  return std::memcmp(bytes, kMagic.data(), kMagic.size()) == 0 &&
         LoadLittleEndian<std::uint32_t>(bytes + kVersionOffset) == kQveVersion;
}

void StoreQveStreamHeader(const QveStreamHeader& header, std::uint8_t* bytes) {
  StoreLittleEndian(bytes, header.name_size);
  StoreLittleEndian(bytes + 4, header.stored_size);
  StoreLittleEndian(bytes + 12, header.uncompressed_size);
  std::memcpy(bytes + 20, header.digest.data(), header.digest.size());
}

QveStreamHeader LoadQveStreamHeader(const std::uint8_t* bytes) {
  QveStreamHeader header;
  header.name_size = LoadLittleEndian<std::uint32_t>(bytes);
  header.stored_size = LoadLittleEndian<std::uint64_t>(bytes + 4);
  header.uncompressed_size = LoadLittleEndian<std::uint64_t>(bytes + 12);
  std::memcpy(header.digest.data(), bytes + 20, header.digest.size());
  return header;
}

std::string QveStreamNameBytes(std::string_view name) {
  std::string bytes = plat::Utf16ToLeBytes(plat::Utf8ToUtf16(name));
  bytes.append(2, '\0');
  return bytes;
}

bool ParseQveStreamName(std::string_view bytes, std::string& name) {
  if (bytes.size() < 2 || bytes.size() % 2 != 0 || bytes.size() > kQveMaxNameSize) return false;
  std::u16string units = plat::LeBytesToUtf16(bytes);
  if (units.back() != u'\0') return false;
  units.pop_back();
  if (units.find(u'\0') != std::u16string::npos) return false;
  if (units.empty()) {
    name.clear();
    return true;
  }
  // The name is what lies between the first colon and the final ":$DATA";
  // it may hold colons itself, as an attribute name may on Linux.
  const std::u16string_view text = units;
  if (text.size() <= kStreamPrefix.size() + kStreamSuffix.size() ||
      !text.starts_with(kStreamPrefix) || !text.ends_with(kStreamSuffix) ||
      text.size() - kStreamPrefix.size() - kStreamSuffix.size() > kQveMaxStreamNameChars)
    return false;
  name = plat::Utf16ToUtf8(units);
  return true;
}

}  // namespace kiln
