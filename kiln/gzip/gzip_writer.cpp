#include "kiln/gzip/gzip_writer.h"

#include "kiln/gzip/gzip_header.h"
#include "kiln/stream/stream_io.h"
#include "platform/fs/file_info.h"
#include "platform/text/encoding.h"

namespace kiln::gzip {

plat::DWORD GZipWriter::Process(Item* item) {
  plat::DWORD error = 0;
  if (file_tag_ != item->file_tag) {
    file_tag_ = item->file_tag;
    file_failed_ = false;
    error = WriteHeader(*item);
  }
  if (file_failed_) return 0;  // the rest of a file that could not be written
  if (!error) error = WriteData(*item);
  if (!error && item->last_chunk) error = FinishFile(*item);
  file_failed_ = error != 0;
  return error;
}

plat::DWORD GZipWriter::WriteHeader(Item& item) {
  if (!item.destination_stream) return plat::ERROR_INVALID_PARAMETER;
  const std::string name = plat::Utf8ToAnsi(item.stored_name);
  if (!WriteStream(*item.destination_stream, item.header.data(), item.header.size()) ||
      !WriteStream(*item.destination_stream, name.c_str(), name.size() + 1))
    return plat::GetLastError();
  return 0;
}

plat::DWORD GZipWriter::WriteData(Item& item) {
  if (!item.destination_stream) return plat::ERROR_INVALID_PARAMETER;
  if (item.length > 0 && !WriteStream(*item.destination_stream, item.buffer, item.length))
    return plat::GetLastError();
  return 0;
}

plat::DWORD GZipWriter::FinishFile(Item& item) {
  const auto trailer = GZipTrailer(item.crc32, item.read_size);
  if (!WriteStream(*item.destination_stream, trailer.data(), trailer.size()))
    return plat::GetLastError();
  if (!CommitStream(*item.destination_stream, plat::STGC_DANGEROUSLYCOMMITMERELYTODISKCACHE))
    return plat::GetLastError();
  // Set after the last write, which would otherwise move the last-write
  // time. A file whose times cannot be set is still whole, and stays.
  if (!item.destination_path.empty())
    plat::fs::SetFileTime(item.destination_path, &item.creation_time, &item.last_access_time,
                          &item.last_write_time);
  stream::NotifyProgress(stream::kProgressBeforeClose, &item);
  item.destination_stream.Reset();
  stream::NotifyProgress(stream::kProgressAfterClose, &item);
  return 0;
}

}  // namespace kiln::gzip
