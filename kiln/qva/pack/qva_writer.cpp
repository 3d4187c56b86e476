#include "kiln/qva/pack/qva_writer.h"

#include "kiln/qva/pack/qva_archive_output.h"
#include "platform/fs/file_info.h"

namespace kiln::qva::pack {

plat::DWORD QvaWriter::Process(Item* item) {
  QvaArchiveOutput* archive = item->archive;
  if (!archive) return plat::ERROR_INVALID_PARAMETER;
  // The first failure is already recorded; what follows it cannot be kept.
  if (archive->Failure() != 0) return 0;
  bool written = true;
  if (item->rollback) {
    written = RollBack(*item, *archive);
  } else {
    if (item->first_chunk && item->stream_name.empty()) written = BeginEntry(*item, *archive);
    if (written && item->first_chunk) written = BeginStream(*archive);
    if (written && item->length > 0) written = archive->WriteData(item->buffer, item->length);
    if (written && item->last_chunk) written = EndStream(*item, *archive);
  }
  return written ? 0 : archive->Failure();
}

bool QvaWriter::BeginEntry(const Item& item, QvaArchiveOutput& archive) {
  entry_start_ = EntryStart{item.entry_number, archive.DataEnd(), archive.IndexEnd()};
  QvaFileRecord record;
  record.folder_flag = (item.attributes & plat::fs::FILE_ATTRIBUTE_DIRECTORY) ? kEntryIsFolder : 0;
  record.stream_count = item.stream_count;
  record.marker_offset = archive.DataEnd();
  record.name_length = static_cast<std::uint16_t>(item.entry_name.size());
  record.attributes = item.attributes;
  record.creation_time = item.creation_time;
  record.last_access_time = item.last_access_time;
  record.last_write_time = item.last_write_time;
  const MarkerBytes marker = EncodeMarker(kFileMarkerMagic);
  const RecordBytes bytes = EncodeFileRecord(record);
  return archive.WriteData(marker.data(), marker.size()) &&
         archive.AppendIndex(bytes.data(), bytes.size()) &&
         archive.AppendIndex(item.entry_name.data(), item.entry_name.size());
}

bool QvaWriter::BeginStream(QvaArchiveOutput& archive) {
  data_offset_ = archive.DataEnd();
  const MarkerBytes marker = EncodeMarker(kDataMarkerMagic);
  return archive.WriteData(marker.data(), marker.size());
}

bool QvaWriter::EndStream(const Item& item, QvaArchiveOutput& archive) {
  QvaStreamRecord record;
  record.flags = static_cast<std::uint16_t>((item.compressed ? kStreamCompressed : 0) |
                                            (item.encrypted ? kStreamEncrypted : 0));
  record.name_length = static_cast<std::uint16_t>(item.stream_name.size());
  record.crc32 = item.crc32;
  record.uncompressed_size = item.uncompressed_size;
  record.compressed_size = item.compressed_size;
  record.stored_size = item.stored_size;
  record.data_offset = data_offset_;
  const RecordBytes bytes = EncodeStreamRecord(record);
  return archive.AppendIndex(bytes.data(), bytes.size()) &&
         archive.AppendIndex(item.stream_name.data(), item.stream_name.size());
}

// Nothing was written for the entry when the writer never began it: its
// chunks may all have been dropped upstream before any reached here.
bool QvaWriter::RollBack(const Item& item, QvaArchiveOutput& archive) {
  if (!entry_start_ || entry_start_->entry_number != item.entry_number) return true;
  const EntryStart start = *entry_start_;
  entry_start_.reset();
  return archive.TruncateTo(start.data_end, start.index_end);
}

}  // namespace kiln::qva::pack
