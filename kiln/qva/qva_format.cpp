#include "kiln/qva/qva_format.h"

#include <zlib.h>

#include "kiln/buffers/little_endian.h"
#include "kiln/crypto/blowfish.h"

namespace kiln::qva {
namespace {

// Fills a fixed-size record from offset 0 onward; every field in order.
template <std::size_t N>
class LittleEndianWriter {
 public:
  explicit LittleEndianWriter(std::array<std::uint8_t, N>& bytes) : bytes_(bytes) {}

  template <class T>
  LittleEndianWriter& Put(T value) {
    StoreLittleEndian(bytes_.data() + offset_, value);
    offset_ += sizeof(T);
    return *this;
  }

 private:
  std::array<std::uint8_t, N>& bytes_;
  std::size_t offset_ = 0;
};

// Reads fields from offset 0 onward of a record already known to be whole.
class LittleEndianReader {
 public:
  explicit LittleEndianReader(const std::uint8_t* bytes) : bytes_(bytes) {}

  template <class T>
  LittleEndianReader& Get(T& value) {
    value = LoadLittleEndian<T>(bytes_ + offset_);
    offset_ += sizeof(T);
    return *this;
  }
  LittleEndianReader& Skip(std::size_t bytes) {
    offset_ += bytes;
    return *this;
  }

 private:
  const std::uint8_t* bytes_;
  std::size_t offset_ = 0;
};

std::uint32_t MagicOf(const std::uint8_t* bytes) {
  std::uint32_t magic = 0;
  LittleEndianReader(bytes).Get(magic);
  return magic;
}

}  // namespace

MarkerBytes EncodeMarker(std::uint32_t magic) {
  MarkerBytes bytes{};
  LittleEndianWriter(bytes).Put(magic).Put(std::uint32_t{0});
  return bytes;
}

bool IsMarker(const std::uint8_t* bytes, std::uint32_t magic) { return MagicOf(bytes) == magic; }

RecordBytes EncodeFileRecord(const QvaFileRecord& r) {
  RecordBytes bytes{};
  LittleEndianWriter(bytes)
      .Put(kFileRecordMagic)
      .Put(r.folder_flag)
      .Put(r.stream_count)
      .Put(r.marker_offset)
      .Put(r.name_length)
      .Put(std::uint16_t{0})
      .Put(r.attributes)
      .Put(r.creation_time)
      .Put(r.last_access_time)
      .Put(r.last_write_time);
  return bytes;
}

RecordBytes EncodeStreamRecord(const QvaStreamRecord& r) {
  RecordBytes bytes{};
  LittleEndianWriter(bytes)
      .Put(kStreamRecordMagic)
      .Put(r.flags)
      .Put(r.name_length)
      .Put(r.crc32)
      .Put(std::uint32_t{0})
      .Put(r.uncompressed_size)
      .Put(r.compressed_size)
      .Put(r.stored_size)
      .Put(r.data_offset);
  return bytes;
}

TrailerBytes EncodeTrailer(const QvaTrailer& t) {
  TrailerBytes bytes{};
  LittleEndianWriter(bytes)
      .Put(kTrailerMagic)
      .Put(t.version)
      .Put(std::uint16_t{0})
      .Put(t.index_offset)
      .Put(t.password_check)
      .Put(t.file_count)
      .Put(t.stream_count);
  return bytes;
}

bool DecodeFileRecord(const std::uint8_t* bytes, QvaFileRecord& r) {
  if (MagicOf(bytes) != kFileRecordMagic) return false;
  LittleEndianReader(bytes)
      .Skip(4)
      .Get(r.folder_flag)
      .Get(r.stream_count)
      .Get(r.marker_offset)
      .Get(r.name_length)
      .Skip(2)
      .Get(r.attributes)
      .Get(r.creation_time)
      .Get(r.last_access_time)
      .Get(r.last_write_time);
  return true;
}

bool DecodeStreamRecord(const std::uint8_t* bytes, QvaStreamRecord& r) {
  if (MagicOf(bytes) != kStreamRecordMagic) return false;
  LittleEndianReader(bytes)
      .Skip(4)
      .Get(r.flags)
      .Get(r.name_length)
      .Get(r.crc32)
      .Skip(4)
      .Get(r.uncompressed_size)
      .Get(r.compressed_size)
      .Get(r.stored_size)
      .Get(r.data_offset);
  return true;
}

bool DecodeTrailer(const std::uint8_t* bytes, QvaTrailer& t) {
  if (MagicOf(bytes) != kTrailerMagic) return false;
  LittleEndianReader(bytes)
      .Skip(4)
      .Get(t.version)
      .Skip(2)
      .Get(t.index_offset)
      .Get(t.password_check)
      .Get(t.file_count)
      .Get(t.stream_count);
  return true;
}

std::uint64_t DecryptedDataSize(const QvaStreamRecord& record) {
  return record.IsCompressed() ? record.compressed_size : record.uncompressed_size;
}

std::uint64_t StoredDataSize(const QvaStreamRecord& record) {
  return record.IsEncrypted() ? record.stored_size : DecryptedDataSize(record);
}

bool IsStreamRecordSound(const QvaStreamRecord& record, std::uint64_t index_offset) {
  if ((record.flags & ~(kStreamCompressed | kStreamEncrypted)) != 0) return false;
  if (record.IsEncrypted() && (record.stored_size % kBlowfishBlockSize != 0 ||
                               record.stored_size < DecryptedDataSize(record))) {
    return false;
  }
  if (record.data_offset > index_offset || index_offset - record.data_offset < kMarkerSize) {
    return false;
  }
  return StoredDataSize(record) <= index_offset - record.data_offset - kMarkerSize;
}

std::uint32_t PasswordCheck(std::string_view password) {
  if (password.empty()) return 0;
  return UpdateCrc32(0, reinterpret_cast<const std::uint8_t*>(password.data()), password.size());
}

std::uint32_t UpdateCrc32(std::uint32_t crc, const std::uint8_t* bytes, std::size_t length) {
  return static_cast<std::uint32_t>(crc32_z(crc, bytes, length));
}

}  // namespace kiln::qva
