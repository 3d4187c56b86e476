/*
 * Builds the inputs for restore tests and checks their outputs. It makes source files with fixed
 * times and named streams, QVE and QVA backups from the real codec and packer, and archives
 * assembled record by record. It also compares restored files, trees and the message boxes a
 * window was shown. Failures go through gtest assertions, so each helper runs inside a test body.
 */
#include "support/restore_fixtures.h"

#include <algorithm>
#include <filesystem>

#include <gtest/gtest.h>

#include "kiln/qva/pack/qva_packer.h"
#include "kiln/qva/qva_format.h"
#include "kiln/qve/qve_codec.h"
#include "platform/fs/file_info.h"
#include "platform/fs/named_streams.h"
#include "platform/text/encoding.h"
#include "support/scratch_dir.h"

namespace orvtest {
namespace {

// Appends the raw bytes of any container that has data() and size(), such as the encoded records.
template <class Bytes>
void Append(std::string& out, const Bytes& bytes) {
  out.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

plat::FILETIME LastWriteTime(const std::string& path) {
  plat::fs::FileEntry data;
  EXPECT_TRUE(plat::fs::GetFileEntry(path, data)) << path;
  return data.last_write_time;
}

// Returns name/value pairs for each named stream, sorted so that listing order does not matter.
// The unnamed main stream is skipped, and a path whose streams cannot be listed gives an empty
// list.
std::vector<std::pair<std::string, std::string>> NamedStreams(const std::string& path) {
  std::vector<plat::fs::StreamInfo> streams;
  std::vector<std::pair<std::string, std::string>> values;
  if (!plat::fs::ListStreams(path, streams)) return values;
  for (const plat::fs::StreamInfo& stream : streams) {
    if (stream.name.empty()) continue;
    std::string value;
    plat::fs::ReadNamedStream(path, stream.name, value);
    values.emplace_back(stream.name, value);
  }
  std::sort(values.begin(), values.end());
  return values;
}

}  // namespace

void MakeFile(const std::string& path, const std::string& content, const std::string& stream_name,
              const std::string& stream_value) {
  WriteAll(path, content);
  if (!stream_name.empty()) {
    plat::ComPtr<plat::IStream> stream;
    ASSERT_TRUE(plat::fs::CreateNamedStream(path, stream_name, stream.Receive())) << path;
    ASSERT_EQ(stream->Write(stream_value.data(), static_cast<std::uint32_t>(stream_value.size()), nullptr), plat::S_OK);
  }
  // Times are set last so that the content and stream writes before it cannot leave a later time.
  ASSERT_TRUE(plat::fs::SetFileTime(path, nullptr, &kFixtureTime, &kFixtureTime)) << path;
}

void EncodeQve(const std::string& source, const std::string& qve, const std::string& password) {
  std::filesystem::create_directories(std::filesystem::path(qve).parent_path());
  // The password reaches the codec as ANSI code page bytes, not UTF-8.
  const std::string key = plat::Utf8ToAnsi(password);
  kiln::QveCodec codec;
  ASSERT_EQ(codec.EncodeFile(source, qve, reinterpret_cast<const std::uint8_t*>(key.data()),
                             key.size()),
            kiln::kQveSuccess)
      << source;
  // The times a folder backup that keeps security gives its QVE files.
  ASSERT_TRUE(plat::fs::SetFileTime(qve, nullptr, &kFixtureTime, &kFixtureTime));
}

void PackQva(const std::string& archive, const std::string& password,
             const std::vector<PackEntry>& entries) {
  kiln::qva::pack::QvaPacker packer({64 * 1024, 4});
  ASSERT_TRUE(packer.Open(archive, archive + ".temp", nullptr, plat::Utf8ToAnsi(password)));
  ASSERT_TRUE(packer.Start());
  for (const PackEntry& entry : entries) EXPECT_TRUE(packer.AddFile(entry.source, entry.entry_name, true)) << entry.source;
  // Stop and Close run before the assertion, so a failed pack still shuts the packer down and
  // closes it with !complete true.
  const bool complete = packer.Finish();
  packer.Stop();
  packer.Close(!complete);
  ASSERT_TRUE(complete);
}

// Data comes first, then the index, then the trailer. With markers of m bytes and two files of 3
// and 5 bytes, the marker offsets are 0 and 2m+3, the data offsets are m and 3m+3, and the
// trailer's index_offset is 4m+8.
std::string CraftArchive(const std::vector<CraftedFile>& files) {
  using namespace kiln::qva;
  std::string data, index;
  for (const CraftedFile& file : files) {
    QvaFileRecord record;
    record.stream_count = 1;
    record.marker_offset = data.size();
    record.name_length = static_cast<std::uint16_t>(file.name.size());
    record.last_write_time = kFixtureTime;
    Append(data, EncodeMarker(kFileMarkerMagic));
    QvaStreamRecord stream;
    stream.crc32 = UpdateCrc32(0, reinterpret_cast<const std::uint8_t*>(file.content.data()), file.content.size());
    // Flipping the lowest bit guarantees a mismatch whatever the true CRC-32 is.
    if (file.wrong_crc) stream.crc32 ^= 1;
    stream.uncompressed_size = file.content.size() + file.size_error;
    stream.data_offset = data.size();
    Append(data, EncodeMarker(kDataMarkerMagic));
    data += file.content;
    Append(index, EncodeFileRecord(record));
    index += file.name;
    Append(index, EncodeStreamRecord(stream));
  }
  QvaTrailer trailer;
  trailer.index_offset = data.size();
  // Each file has exactly one stream, so both counts equal the file count.
  trailer.file_count = files.size();
  trailer.stream_count = files.size();
  std::string archive = data + index;
  Append(archive, EncodeTrailer(trailer));
  return archive;
}

void ExpectSameFile(const std::string& source, const std::string& restored) {
  // Separate EXPECTs let one run report every kind of difference at once.
  EXPECT_EQ(ReadAll(restored), ReadAll(source)) << restored;
  EXPECT_EQ(NamedStreams(restored), NamedStreams(source)) << restored;
  EXPECT_EQ(LastWriteTime(restored), LastWriteTime(source)) << restored;
}

std::vector<std::string> Boxes(const ScriptedJobWindow& window) {
  std::vector<std::string> boxes;
  for (const std::string& request : window.Requests()) {
    // Only "box " requests count. The text runs from after the second space to the last " -> ", so
    // "box warn Disk full -> ok" gives "Disk full"; without " -> " the text runs to the end.
    if (request.rfind("box ", 0) != 0) continue;
    const std::size_t text = request.find(' ', 4) + 1;
    boxes.push_back(request.substr(text, request.rfind(" -> ") - text));
  }
  return boxes;
}

std::vector<std::string> TreeOf(const std::string& folder) {
  std::vector<std::string> tree;
  // A missing folder gives an empty list rather than an exception from the iterator, and sorting
  // removes the iterator's unspecified order.
  if (!std::filesystem::exists(folder)) return tree;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    std::string relative = std::filesystem::relative(entry.path(), folder).string();
    if (entry.is_directory()) relative += "/";
    tree.push_back(relative);
  }
  std::sort(tree.begin(), tree.end());
  return tree;
}

}  // namespace orvtest
