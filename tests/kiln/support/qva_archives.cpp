#include "qva_archives.h"

#include <zlib.h>

#include <random>

#include <gtest/gtest.h>

#include "kiln/crypto/blowfish.h"
#include "kiln/qva/pack/qva_packer.h"
#include "kiln/qva/qva_index_walker.h"

namespace orvtest {

using namespace kiln::qva;

bool PackSources(const std::string& archive, const std::string& password,
                 const std::vector<PackSource>& sources, QvaPoolSize pools) {
  pack::QvaPacker packer(pools);
  if (!packer.Open(archive, archive + ".temp", nullptr, password) || !packer.Start()) return false;
  bool all_added = true;
  for (const PackSource& source : sources) {
    all_added = packer.AddFile(source.path, source.entry_name, source.include_streams) && all_added;
  }
  const bool complete = packer.Finish();
  packer.Stop();
  packer.Close(!complete);
  return all_added && complete;
}

std::vector<ListedEntry> ListArchive(const std::string& archive) {
  std::vector<ListedEntry> listed;
  QvaArchiveSource source;
  EXPECT_TRUE(source.Open(archive)) << plat::GetLastError();
  if (!source.IsOpen()) return listed;
  QvaIndexWalker index(source);
  QvaIndexEntry entry;
  while (index.NextEntry(entry)) {
    ListedEntry& out = listed.emplace_back(ListedEntry{entry.name, entry.record, {}});
    QvaIndexStream stream;
    for (int s = 0; s < entry.record.stream_count; ++s) {
      EXPECT_TRUE(index.NextStream(stream));
      out.streams.push_back({stream.name, stream.record});
    }
  }
  EXPECT_EQ(plat::GetLastError(), plat::ERROR_NO_MORE_FILES);
  return listed;
}

std::vector<std::pair<std::string, std::uint32_t>> Named(
    const std::vector<unpack::QvaUnpackFailure>& failures) {
  std::vector<std::pair<std::string, std::uint32_t>> named;
  for (const auto& failure : failures) named.emplace_back(failure.relative_name, failure.code);
  return named;
}

std::string Deflate(const std::string& content) {
  z_stream z{};
  deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, content.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
  z.avail_in = static_cast<uInt>(content.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(out.size() - z.avail_out);
  deflateEnd(&z);
  return out;
}

std::string RandomBytes(std::size_t count, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::string bytes(count, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

namespace {

std::string Encipher(std::string data, const std::string& password) {
  data.resize((data.size() + 7) / 8 * 8, '\0');
  if (data.empty()) return data;
  kiln::BlowfishKey key;
  kiln::SetKey(key, reinterpret_cast<const std::uint8_t*>(password.data()), password.size());
  kiln::EncryptBlocks(key, reinterpret_cast<std::uint8_t*>(data.data()), data.size());
  return data;
}

template <std::size_t N>
void Append(std::string& to, const std::array<std::uint8_t, N>& bytes) {
  to.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

}  // namespace

CraftedEntry CraftedFile(const std::string& name, const std::string& content) {
  CraftedEntry entry;
  entry.name = name;
  entry.streams.emplace_back();
  entry.streams.back().content = content;
  return entry;
}

CraftedEntry CraftedFolder(const std::string& name) {
  CraftedEntry entry;
  entry.name = name;
  entry.folder = true;
  return entry;
}

std::string CraftedArchive::Bytes() const {
  std::string data;
  std::string index;
  std::uint64_t stream_count = 0;
  for (const CraftedEntry& entry : entries) {
    std::vector<CraftedStream> streams = entry.streams;
    if (entry.folder && streams.empty()) {
      streams.emplace_back();
      streams.back().compress = false;
    }
    QvaFileRecord file;
    file.folder_flag = entry.folder ? kEntryIsFolder : 0;
    file.stream_count = static_cast<std::uint16_t>(streams.size());
    file.marker_offset = data.size();
    file.name_length = static_cast<std::uint16_t>(entry.name.size());
    file.attributes = entry.folder ? 0x10 : 0x20;
    file.last_write_time = plat::FileTimeFromUnix(1500000000, 0);
    if (entry.edit) entry.edit(file);
    Append(data, EncodeMarker(kFileMarkerMagic));
    Append(index, EncodeFileRecord(file));
    index += entry.name;
    for (const CraftedStream& stream : streams) {
      QvaStreamRecord record;
      const bool encrypt = !password.empty() && !entry.folder;
      record.flags = static_cast<std::uint16_t>((stream.compress ? kStreamCompressed : 0) |
                                                (encrypt ? kStreamEncrypted : 0));
      record.name_length = static_cast<std::uint16_t>(stream.name.size());
      record.crc32 = UpdateCrc32(0, reinterpret_cast<const std::uint8_t*>(stream.content.data()),
                                 stream.content.size());
      record.uncompressed_size = stream.content.size();
      std::string stored = stream.compress ? Deflate(stream.content) : stream.content;
      record.compressed_size = stream.compress ? stored.size() : 0;
      if (encrypt) {
        stored = Encipher(stored, password);
        record.stored_size = stored.size();
      }
      if (stream.stored) stored = *stream.stored;
      record.data_offset = data.size();
      if (stream.edit) stream.edit(record);
      Append(data, EncodeMarker(kDataMarkerMagic));
      data += stored;
      Append(index, EncodeStreamRecord(record));
      index += stream.name;
      ++stream_count;
    }
  }
  QvaTrailer trailer;
  trailer.index_offset = data.size();
  trailer.password_check = PasswordCheck(password);
  trailer.file_count = entries.size();
  trailer.stream_count = stream_count;
  if (edit_trailer) edit_trailer(trailer);
  std::string archive = data + index;
  Append(archive, EncodeTrailer(trailer));
  return archive;
}

}  // namespace orvtest
