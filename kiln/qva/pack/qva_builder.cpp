#include "kiln/qva/pack/qva_builder.h"

#include <limits>
#include <utility>

#include "kiln/qva/entry_name.h"
#include "kiln/stream/file_handle_stream.h"
#include "kiln/stream/stream_io.h"
#include "platform/fs/file.h"
#include "platform/fs/file_info.h"
#include "platform/fs/named_streams.h"

namespace kiln::qva::pack {
namespace {

using plat::fs::Access;
using plat::fs::Disposition;
using plat::fs::Share;

constexpr std::uint64_t kIndexCopyBufferSize = 4 * 1024;
constexpr std::uint64_t kIndexCopyBufferCount = 1024;
constexpr std::size_t kMaxStoredName = std::numeric_limits<std::uint16_t>::max();

// Opens the file share-read, or share-read-write when a writer holds it.
plat::fs::FileHandle OpenMainFile(const std::string& path) {
  plat::fs::FileHandle handle = plat::fs::CreateFile(
      path, Access::Read, Share::Read, nullptr, Disposition::OpenExisting,
      plat::fs::FILE_FLAG_NO_BUFFERING);
  if (handle == plat::fs::INVALID_HANDLE_VALUE &&
      plat::GetLastError() == plat::ERROR_SHARING_VIOLATION) {
    handle = plat::fs::CreateFile(path, Access::Read, Share::ReadWrite, nullptr,
                                  Disposition::OpenExisting, plat::fs::FILE_FLAG_NO_BUFFERING);
  }
  return handle;
}

// Opens the main stream, taking the file's stamp, and, when asked, every
// named stream of `path`. False with the last error; `failed` names the
// stream that failed.
bool OpenStreams(const std::string& path, bool include_streams, QvaSourceEntry& entry,
                 std::string& failed) {
  const plat::fs::FileHandle file = OpenMainFile(path);
  plat::ComPtr<plat::IStream> main = HandleStream(file);  // owns the file from here
  if (!main || !entry.stamp.Take(file)) return false;
  entry.main_file = file;
  std::vector<QvaSourceStream>& streams = entry.streams;
  streams.push_back({"", std::move(main)});
  if (!include_streams) return true;
  std::vector<plat::fs::StreamInfo> listed;
  if (!plat::fs::ListStreams(path, listed)) return false;
  for (const plat::fs::StreamInfo& info : listed) {
    if (info.name.empty()) continue;
    plat::ComPtr<plat::IStream> named;
    if (!plat::fs::OpenNamedStream(path, info.name, named.Receive())) {
      failed = info.name;
      return false;
    }
    streams.push_back({info.name, std::move(named)});
  }
  return true;
}

}  // namespace

// The stages after the builder may be gone by now: no Cleanup here.
QvaBuilder::~QvaBuilder() {
  Stop();
  archive_.Close(!complete_);
}

bool QvaBuilder::Open(const std::string& archive_path, const std::string& temporary_path,
                      const plat::security::SecurityAttributes* security,
                      std::string_view password) {
  if (archive_.IsOpen()) {
    ReportFailure(plat::ERROR_INVALID_HANDLE, nullptr, false);
    return false;
  }
  if (!archive_.Create(archive_path, temporary_path, security)) {
    ReportFailure(plat::GetLastError(), nullptr, true);
    return false;
  }
  archive_path_ = archive_path;
  password_ = password;
  stream_counter_ = 0;
  file_count_ = 0;
  stream_total_ = 0;
  finished_ = false;
  complete_ = false;
  failure_ = 0;
  if (!Prepare(kIndexCopyBufferSize, kIndexCopyBufferCount, false)) {
    ReportFailure(plat::ERROR_NOT_ENOUGH_MEMORY, nullptr, true);
    return false;
  }
  return true;
}

bool QvaBuilder::AddFile(const std::string& source_path, const std::string& entry_name,
                         bool include_streams) {
  if (source_path.empty() || entry_name.empty()) {
    ReportFailure(plat::ERROR_INVALID_PARAMETER, nullptr, true);
    return false;
  }
  if (!archive_.IsOpen()) {
    ReportFailure(plat::ERROR_INVALID_HANDLE, nullptr, true);
    return false;
  }
  QvaSourceEntry entry;
  entry.source_path = source_path;
  entry.entry_name = entry_name;
  plat::fs::FileEntry data;
  if (!plat::fs::GetFileEntry(source_path, data)) {
    return EndEntryEarly(plat::GetLastError(), entry, "");
  }
  entry.attributes = plat::fs::AttributesOfCopy(data.attributes);
  entry.creation_time = data.creation_time;
  entry.last_access_time = data.last_access_time;
  entry.last_write_time = data.last_write_time;
  std::string failed_stream;
  if (!(entry.attributes & plat::fs::FILE_ATTRIBUTE_DIRECTORY) &&
      !OpenStreams(source_path, include_streams, entry, failed_stream)) {
    return EndEntryEarly(plat::GetLastError(), entry, failed_stream);
  }
  return AddEntry(entry);
}

bool QvaBuilder::AddEntry(const QvaSourceEntry& entry) {
  if (!archive_.IsOpen()) {
    ReportFailure(plat::ERROR_INVALID_HANDLE, nullptr, true);
    return false;
  }
  std::string stored_name;
  if (!CheckName(entry, stored_name)) return false;
  const Item descriptor = Descriptor(entry, stored_name);
  plat::DWORD code = 0;
  bool pushed = false;
  std::string failed_stream;
  if (entry.streams.empty()) {
    code = PushFolder(descriptor);
  } else {
    for (const QvaSourceStream& source : entry.streams) {
      code = PushStream(descriptor, source, pushed);
      if (code != 0) {
        failed_stream = source.name;
        break;
      }
    }
    // A file that changed while its streams were read would be a mix.
    if (code == 0) code = entry.stamp.ChangedIn(entry.main_file);
  }
  // A stop or a failed archive write ends the run; anything else was this
  // entry's own trouble and ends only the entry.
  const plat::DWORD run_failure = IsStopping() ? plat::ERROR_REQUEST_ABORTED : archive_.Failure();
  if (run_failure != 0) {
    ReportFailure(run_failure, nullptr, true);
    return false;
  }
  if (code != 0) {
    if (pushed) PushRollback(descriptor);
    return EndEntryEarly(code, entry, failed_stream);
  }
  ++file_count_;
  stream_total_ += descriptor.stream_count;
  return true;
}

bool QvaBuilder::CheckName(const QvaSourceEntry& entry, std::string& stored_name) {
  stored_name = StoredEntryName(entry.entry_name);
  std::vector<std::string_view> parts;
  if (!SplitEntryName(stored_name, parts)) {
    return EndEntryEarly(plat::ERROR_INVALID_NAME, entry, "");
  }
  bool names_fit = stored_name.size() <= kMaxStoredName &&
                   entry.streams.size() <= std::numeric_limits<std::uint16_t>::max();
  for (const QvaSourceStream& source : entry.streams) {
    names_fit = names_fit && source.name.size() <= kMaxStoredName;
  }
  return names_fit || EndEntryEarly(plat::ERROR_FILENAME_EXCED_RANGE, entry, "");
}

QvaBuilder::Item QvaBuilder::Descriptor(const QvaSourceEntry& entry,
                                        const std::string& stored_name) {
  const bool folder = entry.streams.empty();
  Item item;
  item.password = password_;
  item.archive_path = archive_path_;
  item.archive = &archive_;
  item.entry_number = stream_counter_;
  item.compressed = !folder;
  item.encrypted = !folder && !password_.empty();
  item.source_path = entry.source_path;
  item.entry_name = stored_name;
  item.stream_count = static_cast<std::uint16_t>(folder ? 1 : entry.streams.size());
  item.attributes = entry.attributes | (folder ? plat::fs::FILE_ATTRIBUTE_DIRECTORY : 0);
  item.creation_time = entry.creation_time;
  item.last_access_time = entry.last_access_time;
  item.last_write_time = entry.last_write_time;
  item.no_compress = folder;
  item.no_encrypt = !item.encrypted;
  return item;
}

plat::DWORD QvaBuilder::PushFolder(const Item& descriptor) {
  PooledBuffer out = AcquireOutputBuffer();
  if (!out) return plat::ERROR_REQUEST_ABORTED;
  Item item = descriptor;
  item.stream_number = stream_counter_++;
  PushChunk(item, std::move(out), 0, true, true);
  return 0;
}

// Reads one stream to its end in chunks of the deflater's buffer size. A
// chunk is filled until it is full or a read returns nothing; the chunk
// during which a read returned nothing is the last (for a stream that fills
// its last chunk exactly, an empty one follows). Every chunk carries the CRC
// and the byte count so far, so the last one carries the stream's.
plat::DWORD QvaBuilder::PushStream(Item descriptor, const QvaSourceStream& source,
                                   bool& pushed) {
  descriptor.stream_number = stream_counter_++;
  descriptor.stream_name = source.name;
  for (bool first = true, ended = false; !ended; first = false) {
    if (archive_.Failure() != 0) return archive_.Failure();
    if (cancel_ && cancel_->load(std::memory_order_relaxed)) return plat::ERROR_CANCELLED;
    PooledBuffer out = AcquireOutputBuffer();
    if (!out) return plat::ERROR_REQUEST_ABORTED;
    std::size_t filled = 0;
    if (!ReadStream(*source.stream.Get(), out.data(), out.size(), filled)) {
      return plat::GetLastError();
    }
    ended = filled < out.size();
    descriptor.crc32 = UpdateCrc32(descriptor.crc32, out.data(), filled);
    descriptor.uncompressed_size += filled;
    PushChunk(descriptor, std::move(out), filled, first, ended);
    pushed = true;
  }
  return 0;
}

void QvaBuilder::PushRollback(const Item& descriptor) {
  PooledBuffer out = AcquireOutputBuffer();
  if (!out) return;
  PushChunk(descriptor, std::move(out), 0, false, false, [](Item& item) { item.rollback = true; });
}

// Reports an entry that is not in the archive: an error-list entry naming
// the source (and the stream that failed), the code as the last error.
bool QvaBuilder::EndEntryEarly(plat::DWORD code, const QvaSourceEntry& entry,
                               const std::string& stream) {
  Item* item = CreateItem();
  item->source_path = entry.source_path;
  item->entry_name = entry.entry_name;
  item->stream_name = stream;
  ReportFailure(code, item, false);
  return false;
}

void QvaBuilder::Finish() {
  if (!archive_.IsOpen() || finished_) return;
  if (IsRunning()) StreamFilter::Finish();
  finished_ = true;
  const plat::DWORD code = CompleteArchive();
  complete_ = code == 0;
  if (code != 0) {
    failure_ = code;
    ReportFailure(code, nullptr, false);
  }
}

plat::DWORD QvaBuilder::FinishError() const {
  if (complete_) return 0;
  return failure_ != 0 ? failure_ : plat::ERROR_INVALID_HANDLE;
}

// The first failure any stage after the builder recorded: such a stage
// dropped a chunk, so the archive cannot be complete.
plat::DWORD QvaBuilder::FirstChainError() {
  for (StreamFilter* stage = FirstDownstream(); stage; stage = stage->FirstDownstream()) {
    const auto errors = stage->Errors();
    if (!errors.empty()) return errors.front().code;
  }
  return 0;
}

plat::DWORD QvaBuilder::CompleteArchive() {
  if (archive_.Failure() != 0) return archive_.Failure();
  if (const plat::DWORD code = FirstChainError(); code != 0) return code;
  PooledBuffer buffer = WaitForBuffer(Pool());
  if (!buffer) return plat::ERROR_REQUEST_ABORTED;
  QvaTrailer trailer;
  trailer.password_check = PasswordCheck(password_);
  trailer.file_count = file_count_;
  trailer.stream_count = stream_total_;
  if (!archive_.Complete(trailer, buffer.data(), buffer.size())) return archive_.Failure();
  return 0;
}

void QvaBuilder::Close(bool delete_archive) {
  plat::LastErrorKeeper keep;
  Stop();
  Cleanup();
  archive_.Close(delete_archive);
  password_.clear();
}

void QvaBuilder::ReportFailure(plat::DWORD code, Item* item, bool abort) {
  ReportError(code, item);
  if (abort && failure_ == 0) failure_ = code;
  if (abort) {
    Stop();
    Close(true);
  }
  plat::SetLastError(code);
}

}  // namespace kiln::qva::pack
