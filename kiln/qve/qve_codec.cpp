#include "kiln/qve/qve_codec.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <thread>

#include "kiln/buffers/little_endian.h"
#include "kiln/qve/qve_body_encoder.h"
#include "kiln/qve/qve_file_decoder.h"
#include "kiln/qve/qve_format.h"
#include "kiln/qve/wipe_file.h"
#include "kiln/stream/file_streams.h"
#include "kiln/stream/source_stamp.h"
#include "kiln/stream/stream_io.h"
#include "platform/fs/file.h"
#include "platform/fs/file_info.h"
#include "platform/fs/file_operations.h"
#include "platform/fs/named_streams.h"
#include "platform/fs/unique_file.h"
#include "platform/text/path_text.h"

namespace kiln {
namespace {

using plat::fs::Access;
using plat::fs::Disposition;
using plat::fs::Share;

// Temporary files are hidden: a partial result is nothing to look at.
constexpr std::string_view kTemporaryPrefix = ".qve-";

// Chunks in flight while encoding: one per core, at least two so that
// reading overlaps compressing, at most four to bound the memory.
std::size_t CoderCount() {
  return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 2, 4);
}

bool MakeKey(const std::uint8_t* bytes, std::size_t length, BlowfishKey& key) {
  if (!bytes || length == 0) {
    plat::SetLastError(plat::ERROR_INVALID_PARAMETER);
    return false;
  }
  SetKey(key, bytes, length);
  return true;
}

// A new empty file beside `destination` for the result while it is made,
// so that the result is moved into place in one step. Empty on failure.
std::string CreateTemporaryBeside(const std::string& destination) {
  return plat::CreateUniqueFile(plat::ParentFolder(destination), kTemporaryPrefix);
}

// Moves a complete result to the destination, over a file already there
// when `replace` says so; anything else is wiped.
int PutInPlace(int result, const std::string& temporary, const std::string& destination,
               bool replace = true) {
  if (result == kQveSuccess &&
      plat::fs::MoveFileEx(temporary, destination, replace ? plat::fs::MOVEFILE_REPLACE_EXISTING : 0u))
    return kQveSuccess;
  const plat::LastErrorKeeper keep;
  WipeFile(temporary);
  return result == kQveSuccess ? kQveFailed : result;
}

// The main stream of the source for reading, its file and that file's
// stamp, looked at again once the stream has been read.
struct MainSource {
  plat::fs::FileHandle file = plat::fs::INVALID_HANDLE_VALUE;  // owned by the stream
  SourceStamp stamp;
};

// One stream of the source for reading; the main stream fills `main`.
plat::ComPtr<plat::IStream> OpenSource(const std::string& path, const std::string& name,
                                       MainSource& main) {
  if (name.empty()) {
    main.file = OpenSourceFile(
        path, plat::fs::FILE_FLAG_NO_BUFFERING | plat::fs::FILE_FLAG_SEQUENTIAL_SCAN);
    plat::ComPtr<plat::IStream> stream = HandleStream(main.file);
    if (!stream || !main.stamp.Take(main.file)) return {};
    return stream;
  }
  plat::IStream* stream = nullptr;
  plat::fs::OpenNamedStream(path, name, &stream);
  return plat::ComPtr<plat::IStream>::Adopt(stream);
}

bool ReadFileHeader(plat::fs::FileHandle qve) {
  std::uint8_t header[kQveFileHeaderSize];
  std::size_t got = 0;
  if (!plat::fs::ReadFile(qve, header, sizeof header, &got)) return false;
  if (got == sizeof header && IsQveFileHeader(header)) return true;
  plat::SetLastError(plat::ERROR_INVALID_DATA);
  return false;
}

// A QVE file opened for decoding and read past its file header; an invalid
// handle when it cannot be opened or is no QVE file.
plat::fs::ScopedHandle OpenQve(const std::string& path) {
  plat::fs::ScopedHandle qve(plat::fs::CreateFile(path, Access::Read, Share::None, nullptr,
                                                  Disposition::OpenExisting,
                                                  plat::fs::FILE_FLAG_SEQUENTIAL_SCAN));
  if (qve.Valid() && !ReadFileHeader(qve.Get())) qve.Reset();
  return qve;
}

bool CopyFileTimes(plat::fs::FileHandle from, const std::string& to) {
  plat::FILETIME creation = 0, last_access = 0, last_write = 0;
  return plat::fs::GetFileTime(from, &creation, &last_access, &last_write) &&
         plat::fs::SetFileTime(to, &creation, &last_access, &last_write);
}

}  // namespace

QveCodec::QveCodec(QveProgressCallback progress) : progress_(std::move(progress)) {
  for (std::size_t i = CoderCount(); i > 0; --i)
    coders_.push_back(std::make_unique<QveChunkCoder>());
}

QveCodec::~QveCodec() = default;

int QveCodec::EncodeToStream(const std::string& source_path, plat::IStream* output_reference,
                             const std::uint8_t* key, std::size_t key_length) {
  const auto output = plat::ComPtr<plat::IStream>::Adopt(output_reference);
  BlowfishKey schedule;
  if (!output) {
    plat::SetLastError(plat::ERROR_INVALID_PARAMETER);
    return kQveFailed;
  }
  std::vector<plat::fs::StreamInfo> streams;
  if (!MakeKey(key, key_length, schedule) || !plat::fs::ListStreams(source_path, streams))
    return kQveFailed;
  std::vector<plat::ComPtr<plat::IStream>> sources;
  MainSource main;
  for (const plat::fs::StreamInfo& info : streams) {
    sources.push_back(OpenSource(source_path, info.name, main));
    if (!sources.back()) return kQveFailed;
  }
  const auto header = QveFileHeader();
  if (!WriteStream(*output, header.data(), header.size())) return kQveFailed;
  for (std::size_t i = 0; i < streams.size(); ++i) {
    if (!EncodeStream(streams[i].name, *sources[i], streams[i].size, *output, schedule))
      return kQveFailed;
    // The named streams were taken when they were opened; the main stream
    // must have been one version from its open to its end.
    if (streams[i].name.empty()) {
      if (const plat::DWORD changed = main.stamp.ChangedIn(main.file)) {
        plat::SetLastError(changed);
        return kQveFailed;
      }
    }
    sources[i].Reset();
  }
  return kQveSuccess;
}

bool QveCodec::EncodeStream(const std::string& name, plat::IStream& source, std::uint64_t size,
                            plat::IStream& output, const BlowfishKey& key) {
  const std::string stored_name = QveStreamNameBytes(name);
  QveStreamHeader header;
  header.name_size = static_cast<std::uint32_t>(stored_name.size());
  // A placeholder until the sizes and the digest are known.
  std::uint8_t header_bytes[kQveStreamHeaderSize];
  std::memset(header_bytes, 0xFF, sizeof header_bytes);
  StoreLittleEndian(header_bytes, header.name_size);
  std::uint64_t header_position = 0;
  if (!TellStream(output, header_position) ||
      !WriteStream(output, header_bytes, sizeof header_bytes) ||
      !WriteStream(output, stored_name.data(), stored_name.size()))
    return false;
  QveBodyEncoder body(coders_, key, progress_, size);
  if (!body.Encode(source, output, header)) return false;
  StoreQveStreamHeader(header, header_bytes);
  return SeekStream(output, header_position) &&
         WriteStream(output, header_bytes, sizeof header_bytes) && SeekStreamEnd(output);
}

bool IsQveTemporaryName(std::string_view name) {
  return plat::IsUniqueFileName(name, kTemporaryPrefix);
}

int QveCodec::EncodeFile(const std::string& source_path, const std::string& destination_path,
                         const std::uint8_t* key, std::size_t key_length) {
  const std::string temporary = CreateTemporaryBeside(destination_path);
  if (temporary.empty()) return kQveFailed;
  plat::ComPtr<plat::IStream> output = OpenFileStream(temporary, Access::Write, Share::None);
  const int result =
      output ? EncodeToStream(source_path, output.Detach(), key, key_length) : kQveFailed;
  return PutInPlace(result, temporary, destination_path);
}

int QveCodec::DecodeFile(const std::string& qve_path, const std::string& destination_path,
                         const std::uint8_t* key, std::size_t key_length) {
  BlowfishKey schedule;
  if (!MakeKey(key, key_length, schedule)) return kQveFailed;
  const plat::fs::ScopedHandle qve = OpenQve(qve_path);
  if (!qve.Valid()) return kQveFailed;
  const std::string temporary = CreateTemporaryBeside(destination_path);
  if (temporary.empty()) return kQveFailed;
  int result = QveFileDecoder(*coders_.front(), schedule, progress_).Decode(qve.Get(), temporary);
  if (result == kQveSuccess && !CopyFileTimes(qve.Get(), temporary)) result = kQveFailed;
  return PutInPlace(result, temporary, destination_path, replace_existing_);
}

int QveCodec::VerifyFile(const std::string& qve_path, const std::uint8_t* key,
                         std::size_t key_length) {
  BlowfishKey schedule;
  if (!MakeKey(key, key_length, schedule)) return kQveFailed;
  const plat::fs::ScopedHandle qve = OpenQve(qve_path);
  if (!qve.Valid()) return kQveFailed;
  return QveFileDecoder(*coders_.front(), schedule, progress_).Verify(qve.Get());
}

int QveCodec::WipeAndDelete(const std::string& path) {
  return WipeFile(path) ? kQveSuccess : kQveFailed;
}

}  // namespace kiln
