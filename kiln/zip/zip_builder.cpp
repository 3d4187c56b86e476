#include "kiln/zip/zip_builder.h"

#include <zlib.h>

#include <cstring>
#include <vector>

#include "kiln/stream/file_handle_stream.h"
#include "kiln/stream/source_stamp.h"
#include "kiln/stream/stream_io.h"
#include "kiln/zip/dos_date_time.h"
#include "platform/fs/file_info.h"
#include "platform/fs/file_operations.h"
#include "platform/text/encoding.h"
#include "platform/text/path_text.h"

namespace kiln::zip::pack {

namespace {

using plat::fs::FILE_ATTRIBUTE_DIRECTORY;

plat::ComPtr<plat::IStream> StreamOver(plat::fs::FileHandle handle) {
  plat::IStream* stream = nullptr;
  kiln::CreateHandleStream(handle, &stream);
  return plat::ComPtr<plat::IStream>::Adopt(stream);
}

// The longest extra field a header can say it has.
constexpr std::size_t kMaxExtraLength = 0xFFFF;

bool IsPlainAscii(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// `name` with "~n" before the extension of its last part ("a/b.txt" ->
// "a/b~2.txt", "a/.rc" -> "a/.rc~2", "a/dir" -> "a/dir~2").
std::string WithNumber(const std::string& name, unsigned n) {
  const std::size_t part = plat::FolderPart(name).size();
  std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot <= part) dot = name.size();
  return name.substr(0, dot) + "~" + std::to_string(n) + name.substr(dot);
}

}  // namespace

// An opened source and what its entry records of it.
struct ZipBuilder::Source {
  plat::fs::ScopedHandle handle;
  plat::DWORD attributes = 0;
  std::uint64_t size = 0;
  plat::FILETIME last_write = 0;
  SourceStamp stamp;  // a file's, checked once it has been read
  bool IsFolder() const { return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }
};

ZipBuilder::ZipBuilder(ZipDeflater& deflater, ZipWriter& writer, ZipSettings settings)
    : deflater_(deflater), writer_(writer), settings_(settings) {}

ZipBuilder::~ZipBuilder() { Close(IsOpen()); }

bool ZipBuilder::Open(const std::string& archive_path, const std::string& temporary_path,
                      const plat::security::SecurityAttributes* security) {
  using plat::fs::Access;
  using plat::fs::Disposition;
  using plat::fs::Share;
  if (IsOpen()) return Fail(plat::ERROR_INVALID_HANDLE, nullptr, false);
  ClearErrors();
  deflater_.ClearErrors();
  writer_.ClearErrors();
  // Each path is kept (and so deleted by an abort) only once its file was
  // made here: a file of that name that could not be replaced is not ours.
  const plat::fs::FileHandle archive = plat::fs::CreateFile(
      archive_path, Access::Write, Share::None, security, Disposition::CreateAlways);
  if (archive == plat::fs::INVALID_HANDLE_VALUE) return Fail(plat::GetLastError(), nullptr, true);
  archive_ = StreamOver(archive);
  archive_path_ = archive_path;
  const plat::fs::FileHandle temporary = plat::fs::CreateFile(
      temporary_path, Access::ReadWrite, Share::None, security, Disposition::CreateAlways);
  if (temporary == plat::fs::INVALID_HANDLE_VALUE) {
    return Fail(plat::GetLastError(), nullptr, true);
  }
  temporary_ = StreamOver(temporary);
  temporary_path_ = temporary_path;
  const bool prepared = Prepare(kBuilderBufferSize, kBuilderBufferCount, false) &&
                        deflater_.Prepare(kDeflaterBufferSize, kDeflaterBufferCount, false) &&
                        writer_.Prepare(kWriterBufferSize, kWriterBufferCount, false);
  if (!prepared) return Fail(plat::ERROR_NOT_ENOUGH_MEMORY, nullptr, true);
  Connect(&deflater_);
  deflater_.Connect(&writer_);
  entry_count_ = 0;
  stored_names_.clear();
  utf8_names_.clear();
  complete_ = false;
  return true;
}

bool ZipBuilder::AddFile(const std::string& source_path, const std::string& entry_name) {
  if (source_path.empty() || entry_name.empty()) {
    return Fail(plat::ERROR_INVALID_PARAMETER, nullptr, false);
  }
  if (!IsOpen()) return Fail(plat::ERROR_INVALID_HANDLE, nullptr, true);
  if (const plat::DWORD failure = ArchiveFailure()) return Fail(failure, nullptr, true);
  // The format allows "/" alone between parts, and readers on the system
  // our entries say they come from split at "\": stored, the name would be
  // read as another entry's.
  if (entry_name.find('\\') != std::string::npos) {
    return Fail(plat::ERROR_INVALID_NAME, PathItem(source_path), false);
  }
  Source source;
  if (!OpenSource(source_path, source)) {
    return Fail(plat::LastErrorOr(plat::ERROR_ACCESS_DENIED), PathItem(source_path), false);
  }
  std::string name, name_extra;
  NameEntry(entry_name, source.IsFolder(), name, name_extra);
  // The header item must fit one buffer: header, name and extra fields.
  if (name.size() + kLocalHeaderSize + kZip64ExtraSize + name_extra.size() > kDeflaterBufferSize ||
      name_extra.size() > kMaxExtraLength - kZip64ExtraSize) {
    return Fail(plat::ERROR_FILENAME_EXCED_RANGE, PathItem(source_path), false);
  }
  Item entry = NewEntry(source_path, source, std::move(name), std::move(name_extra));
  if (!PushHeader(entry)) return false;
  const bool added = source.IsFolder() ? PushFolderEnd(entry) : PushFileData(entry, source);
  if (added) ++entry_count_;
  return added;
}

// Opens for reading, sharing with other readers; a file someone else has
// open for writing is read anyway (share read-write) rather than skipped.
bool ZipBuilder::OpenSource(const std::string& path, Source& source) {
  using plat::fs::Share;
  const plat::DWORD attributes = plat::fs::GetFileAttributes(path);
  if (attributes == plat::fs::INVALID_FILE_ATTRIBUTES) return false;
  source.attributes = plat::fs::AttributesOfCopy(attributes);
  const std::uint32_t flags = source.IsFolder() ? plat::fs::FILE_FLAG_BACKUP_SEMANTICS
                                                : plat::fs::FILE_FLAG_SEQUENTIAL_SCAN;
  for (const Share share : {Share::Read, Share::ReadWrite}) {
    source.handle.Reset(plat::fs::CreateFile(path, plat::fs::Access::Read, share, nullptr,
                                             plat::fs::Disposition::OpenExisting, flags));
    if (source.handle.Valid()) break;
  }
  plat::fs::FileRecord info;
  if (!source.handle.Valid() || !plat::fs::GetFileRecord(source.handle.Get(), info) ||
      (!source.IsFolder() && !source.stamp.Take(source.handle.Get()))) {
    return false;
  }
  source.size = source.IsFolder() ? 0 : info.size;
  source.last_write = info.last_write_time;
  return true;
}

std::string ZipBuilder::StoredName(const std::string& entry_name) const {
  return settings_.utf8_names ? entry_name : plat::Utf8ToAnsi(entry_name);
}

// The stored name of a new entry and its Unicode Path field (empty when
// the stored name is the plain ASCII name itself, and with UTF-8 names).
// A UTF-8 name an earlier entry has gets "~2", "~3" ... before its last
// part's extension, in both forms; a stored name an earlier entry has (two
// names folded to one) gets it in the stored form only, the Unicode Path
// field keeping the true name.
void ZipBuilder::NameEntry(const std::string& entry_name, bool folder, std::string& stored,
                           std::string& name_extra) {
  std::string utf8 = plat::Utf8ToCodePage(entry_name, plat::kCodePageUtf8);  // bad bytes: U+FFFD
  while (utf8.size() > 1 && utf8.back() == '/') utf8.pop_back();
  std::string unique = utf8;
  for (unsigned n = 2; utf8_names_.contains(unique); ++n) unique = WithNumber(utf8, n);
  utf8_names_.insert(unique);
  const std::string slash = folder ? "/" : "";
  stored = StoredName(unique);
  for (unsigned n = 2; stored_names_.contains(stored + slash); ++n) stored = StoredName(WithNumber(unique, n));
  name_extra.clear();
  if (!settings_.utf8_names && (stored != unique || !IsPlainAscii(unique)))
    name_extra = UnicodePathExtra(stored + slash, unique + slash);
  stored += slash;
  stored_names_.insert(stored);
}

// The header item of a new entry; the entry's data items are copies of it.
ZipBuilder::Item ZipBuilder::NewEntry(const std::string& source_path, const Source& source,
                                      std::string stored_name, std::string name_extra) {
  Item entry;
  entry.kind = kHeaderItem;
  entry.archive_stream = archive_;
  entry.temporary_stream = temporary_;
  entry.source_path = source_path;
  entry.entry_name = std::move(stored_name);
  entry.name_extra = std::move(name_extra);
  entry.stored = true;
  entry.file_index = entry_count_;
  entry.first_chunk = true;
  entry.entry.attributes = source.attributes;
  entry.entry.size_when_added = source.size;
  entry.entry.zip64_reserved = !source.IsFolder() && source.size > kZip64ReserveAbove;
  const DosDateTime stamp = ToDosDateTime(source.last_write);
  LocalHeaderFields fields;
  fields.flags = settings_.utf8_names ? kFlagUtf8Names : 0;
  fields.method = settings_.compress && !source.IsFolder() ? kMethodDeflated : kMethodStored;
  fields.dos_time = stamp.time;
  fields.dos_date = stamp.date;
  fields.name_length = static_cast<std::uint16_t>(entry.entry_name.size());
  fields.zip64_reserved = entry.entry.zip64_reserved;
  fields.name_extra_length = static_cast<std::uint16_t>(entry.name_extra.size());
  entry.entry.local_header = LocalHeaderImage(fields);
  return entry;
}

bool ZipBuilder::PushHeader(const Item& entry) {
  PooledBuffer out = AcquireOutputBuffer();
  if (!out) return Fail(plat::ERROR_REQUEST_ABORTED, nullptr, true);
  const ZipEntryDescriptor& descriptor = entry.entry;
  std::uint8_t* at = out.data();
  std::memcpy(at, descriptor.local_header.data(), kLocalHeaderSize);
  std::memcpy(at + kLocalHeaderSize, entry.entry_name.data(), entry.entry_name.size());
  std::size_t length = kLocalHeaderSize + entry.entry_name.size();
  if (descriptor.zip64_reserved) {
    std::memset(at + length, 0, kZip64ExtraSize);
    length += kZip64ExtraSize;
  }
  std::memcpy(at + length, entry.name_extra.data(), entry.name_extra.size());
  length += entry.name_extra.size();
  return PushOrAbort(MakeChunk(entry, std::move(out), length, true, false));
}

bool ZipBuilder::PushFolderEnd(const Item& entry) {
  Item data = entry;
  data.kind = kDataItem;
  return PushOrAbort(MakeChunk(data, PooledBuffer(), 0, false, true));
}

// Reads the file to its end, one data item per read; the read that returns
// nothing sends the item that ends the entry -- unless the file changed
// while it was read, which takes the entry back instead. Each item carries
// the CRC and the byte count so far.
bool ZipBuilder::PushFileData(const Item& entry, const Source& opened) {
  const plat::fs::FileHandle source = opened.handle.Get();
  Item data = entry;
  data.kind = kDataItem;
  data.stored = !settings_.compress;
  data.first_chunk = false;
  uLong crc = crc32(0, Z_NULL, 0);
  for (;;) {
    if (cancel_ && cancel_->load(std::memory_order_relaxed))
      return Fail(plat::ERROR_CANCELLED, nullptr, true);
    PooledBuffer out = AcquireOutputBuffer();
    if (!out) return Fail(plat::ERROR_REQUEST_ABORTED, nullptr, true);
    std::size_t read = 0;
    const bool read_ok = ReadSource(source, out.data(), out.size(), &read);
    // A file that grew past what its local header can record (no zip64
    // room was reserved for it) cannot be stored whole either.
    const bool fits =
        data.entry.zip64_reserved || data.entry.uncompressed_size + read <= kZip64ReserveAbove;
    plat::DWORD code = 0;
    if (!read_ok) {
      code = plat::LastErrorOr(plat::ERROR_READ_FAULT);
    } else if (!fits || read == 0) {
      code = opened.stamp.ChangedIn(source);
      if (code == 0 && !fits) code = plat::ERROR_FILE_TOO_LARGE;  // a pseudo file of no size
    }
    if (code != 0) {
      out.Reset();  // an abort below waits for every buffer to come home
      return AbandonEntry(data, code);
    }
    crc = crc32(crc, out.data(), static_cast<uInt>(read));
    data.entry.uncompressed_size += read;
    SetEntryCrc(data.entry, static_cast<std::uint32_t>(crc));
    if (!PushOrAbort(MakeChunk(data, std::move(out), read, false, read == 0))) return false;
    if (read == 0) return true;
    if (const plat::DWORD failure = ArchiveFailure()) return Fail(failure, nullptr, true);
  }
}

// Sends the item that takes the entry back out of the archive, then
// reports the source as not added.
bool ZipBuilder::AbandonEntry(const Item& data, plat::DWORD code) {
  Item* abandon = CopyItem(data);
  abandon->stored = true;
  abandon->last_chunk = true;
  abandon->abandon_entry = true;
  if (!PushOrAbort(abandon)) return false;
  return Fail(code, PathItem(data.source_path), false);
}

// A chain that no longer takes items is stopping: the archive cannot be
// completed.
bool ZipBuilder::PushOrAbort(Item* item) {
  if (PushDownstream(item)) return true;
  return Fail(plat::ERROR_REQUEST_ABORTED, nullptr, true);
}

void ZipBuilder::Finish() {
  if (!IsOpen()) return;
  if (IsRunning()) ZipFilter::Finish();
  if (const plat::DWORD failure = ArchiveFailure()) {
    ReportFailure(failure, nullptr, true);
    return;
  }
  if (!WriteEndOfArchive()) {
    ReportFailure(plat::LastErrorOr(plat::ERROR_WRITE_FAULT), nullptr, true);
    return;
  }
  complete_ = true;
  archive_.Reset();
  temporary_.Reset();
}

// Copies the central directory from the temporary file to the end of the
// archive, then the end records.
bool ZipBuilder::WriteEndOfArchive() {
  std::uint64_t directory_offset = 0;
  if (plat::FAILED(archive_->Seek(0, plat::STREAM_SEEK_END, &directory_offset)) ||
      plat::FAILED(temporary_->Seek(0, plat::STREAM_SEEK_SET, nullptr))) {
    return false;
  }
  PooledBuffer buffer = WaitForBuffer(Pool());
  if (!buffer) {
    plat::SetLastError(plat::ERROR_REQUEST_ABORTED);
    return false;
  }
  std::uint64_t directory_size = 0;
  for (;;) {
    std::uint32_t read = 0;
    if (plat::FAILED(temporary_->Read(buffer.data(), static_cast<std::uint32_t>(buffer.size()),
                                      &read))) {
      return false;
    }
    if (read == 0) break;
    if (!WriteStream(*archive_.Get(), buffer.data(), read)) return false;
    directory_size += read;
  }
  const std::vector<std::uint8_t> records =
      EndOfArchiveRecords(entry_count_, directory_size, directory_offset);
  return WriteStream(*archive_.Get(), records.data(), records.size());
}

void ZipBuilder::Close(bool delete_archive) {
  const plat::LastErrorKeeper keep;
  Stop();
  Cleanup();
  archive_.Reset();
  temporary_.Reset();
  if (delete_archive && !archive_path_.empty()) plat::fs::DeleteFile(archive_path_);
  if (!temporary_path_.empty()) plat::fs::DeleteFile(temporary_path_);
  archive_path_.clear();
  temporary_path_.clear();
}

void ZipBuilder::ReportFailure(plat::DWORD code, Item* item, bool abort) {
  ReportError(code, item);
  if (abort) Close(true);
  plat::SetLastError(code);
}

plat::DWORD ZipBuilder::ArchiveFailure() const {
  for (const ZipFilter* stage : {static_cast<const ZipFilter*>(&deflater_),
                                 static_cast<const ZipFilter*>(&writer_)}) {
    if (stage->ErrorCount() > 0) return stage->Errors().front().code;
  }
  return 0;
}

plat::DWORD ZipBuilder::Process(Item*) { return plat::ERROR_INVALID_PARAMETER; }

bool ZipBuilder::ReadSource(plat::fs::FileHandle source, std::uint8_t* buffer, std::size_t size,
                            std::size_t* read) {
  return plat::fs::ReadFile(source, buffer, size, read);
}

bool ZipBuilder::Fail(plat::DWORD code, Item* item, bool abort) {
  ReportFailure(code, item, abort);
  return false;
}

ZipBuilder::Item* ZipBuilder::PathItem(const std::string& source_path) {
  Item* item = CreateItem();
  item->source_path = source_path;
  return item;
}

}  // namespace kiln::zip::pack
