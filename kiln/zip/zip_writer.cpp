#include "kiln/zip/zip_writer.h"

#include <vector>

#include "kiln/stream/stream_io.h"

namespace kiln::zip::pack {

namespace {

plat::DWORD StreamFailure() { return plat::LastErrorOr(plat::ERROR_WRITE_FAULT); }

bool SeekTo(plat::IStream& stream, std::int64_t distance, std::uint32_t origin) {
  return plat::SUCCEEDED(stream.Seek(distance, origin, nullptr));
}

}  // namespace

bool ZipWriter::Prepare(std::uint64_t buffer_size, std::uint64_t buffer_count, bool recursive) {
  entry_index_ = kNoEntry;
  failed_ = false;
  return ZipFilter::Prepare(buffer_size, buffer_count, recursive);
}

plat::DWORD ZipWriter::Process(Item* item) {
  if (failed_) return 0;  // the archive has failed already; its error is on the list
  if (!item->archive_stream || !item->temporary_stream) return plat::ERROR_INVALID_PARAMETER;
  if (item->file_index != entry_index_) {
    if (const plat::DWORD failure = BeginEntry(*item)) return failure;
  }
  if (item->abandon_entry) return AbandonEntry(*item);
  if (item->length > 0) {
    if (const plat::DWORD failure = Append(*item)) return failure;
  }
  if (item->last_chunk && item->kind == kDataItem) return CompleteEntry(*item);
  return 0;
}

plat::DWORD ZipWriter::BeginEntry(const Item& item) {
  entry_index_ = item.file_index;
  if (plat::FAILED(item.archive_stream->Seek(0, plat::STREAM_SEEK_CUR, &header_offset_))) {
    return Fail(StreamFailure());
  }
  return 0;
}

plat::DWORD ZipWriter::AbandonEntry(const Item& item) {
  entry_index_ = kNoEntry;
  if (plat::FAILED(item.archive_stream->SetSize(header_offset_))) return Fail(StreamFailure());
  return 0;
}

plat::DWORD ZipWriter::Append(const Item& item) {
  if (!WriteStream(*item.archive_stream.Get(), item.buffer, item.length)) {
    return Fail(StreamFailure());
  }
  return 0;
}

// Rewrites the local header with the final values -- the 20 reserved bytes
// only when zip64 was reserved, so an unneeded reservation keeps its zeros
// -- then returns to the end and records the entry in the directory.
plat::DWORD ZipWriter::CompleteEntry(const Item& item) {
  ZipEntryDescriptor entry = item.entry;
  if (!FinalizeEntrySizes(entry)) return Fail(plat::ERROR_FILE_TOO_LARGE);
  plat::IStream& archive = *item.archive_stream.Get();
  const bool rewritten =
      SeekTo(archive, static_cast<std::int64_t>(header_offset_), plat::STREAM_SEEK_SET) &&
      WriteStream(archive, entry.local_header.data(), entry.local_header.size()) &&
      (!entry.zip64_reserved ||
       (SeekTo(archive, EntryNameLength(entry), plat::STREAM_SEEK_CUR) &&
        WriteStream(archive, entry.zip64_extra.data(), entry.zip64_extra.size()))) &&
      SeekTo(archive, 0, plat::STREAM_SEEK_END);
  if (!rewritten) return Fail(StreamFailure());
  const std::vector<std::uint8_t> record =
      CentralDirectoryRecord(entry, item.entry_name, header_offset_, item.name_extra);
  if (!WriteStream(*item.temporary_stream.Get(), record.data(), record.size())) {
    return Fail(StreamFailure());
  }
  return 0;
}

plat::DWORD ZipWriter::Fail(plat::DWORD code) {
  failed_ = true;
  return code;
}

}  // namespace kiln::zip::pack
