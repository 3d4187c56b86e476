#include "kiln/qva/unpack/qva_writer.h"

#include <cstdio>
#include <random>

#include "kiln/stream/file_handle_stream.h"
#include "kiln/stream/stream_io.h"
#include "platform/fs/file.h"
#include "platform/fs/file_info.h"
#include "platform/fs/file_operations.h"
#include "platform/fs/named_streams.h"
#include "platform/text/path_text.h"

namespace kiln::qva::unpack {
namespace {

constexpr int kTemporaryNameTries = 64;

std::string TemporaryName(const std::string& folder, std::uint32_t serial) {
  char name[32];
  std::snprintf(name, sizeof name, ".qva%08x.tmp", serial);
  return folder + (folder.back() == '/' ? "" : "/") + name;
}

}  // namespace

QvaWriter::~QvaWriter() {
  Stop();
  AbandonStream();
  DiscardFile();
}

void QvaWriter::Cleanup() {
  AbandonStream();
  DiscardFile();
  QvaStage::Cleanup();
}

plat::DWORD QvaWriter::Process(Item* item) {
  if (item->entry_end) return EndEntry(*item);
  if (!stream_ || stream_->stream_number != item->stream_number) {
    AbandonStream();
    stream_.emplace();
    stream_->stream_number = item->stream_number;
    stream_->main = item->stream_name.empty();
    stream_->name = item->stream_name;
    if (const plat::DWORD code = BeginStream(*item); code != 0) {
      stream_->failed = true;
      return code;
    }
  }
  if (stream_->failed) return 0;
  plat::DWORD code = Consume(*item);
  if (code == 0 && item->last_chunk) code = EndStream(*item);
  if (item->last_chunk && item->only_stream) {
    const plat::DWORD placed = EndEntry(*item);
    if (code == 0) code = placed;
  }
  return code;
}

plat::DWORD QvaWriter::BeginStream(const Item& item) {
  if (item.verify_only) return 0;
  return stream_->main ? CreateTemporaryFile(item) : CreateNamedOutput(item);
}

// A new file beside the destination, under a name no other file has.
plat::DWORD QvaWriter::CreateTemporaryFile(const Item& item) {
  DiscardFile();
  if (temporary_serial_ == 0) temporary_serial_ = std::random_device{}() | 1;
  const std::string folder = plat::ParentFolder(item.destination_path);
  for (int tries = 0; tries < kTemporaryNameTries; ++tries) {
    const std::string path = TemporaryName(folder, temporary_serial_++);
    const plat::fs::FileHandle handle =
        plat::fs::CreateFile(path, plat::fs::Access::Write, plat::fs::Share::None, item.security,
                             plat::fs::Disposition::CreateNew);
    if (handle == plat::fs::INVALID_HANDLE_VALUE) {
      if (plat::GetLastError() == plat::ERROR_FILE_EXISTS) continue;
      return plat::GetLastError();
    }
    stream_->output = HandleStream(handle);
    file_ = QvaPendingFile{item.file_number, item.destination_path, path, false,
                           item.replace_existing};
    return 0;
  }
  return plat::ERROR_FILE_EXISTS;
}

// Onto the temporary file of the same entry when its main stream was
// restored; onto the existing destination when the main stream was not
// asked for; nothing (silently) when the main stream failed -- that failure
// is reported already and the file will not be put in place.
plat::DWORD QvaWriter::CreateNamedOutput(const Item& item) {
  if (file_ && file_->file_number == item.file_number) {
    if (!file_->main_complete) {
      stream_->failed = true;
      return 0;
    }
    stream_->target_path = file_->temporary_path;
  } else {
    const plat::DWORD attributes = plat::fs::GetFileAttributes(item.destination_path);
    if (attributes == plat::fs::INVALID_FILE_ATTRIBUTES) return plat::GetLastError();
    if (attributes & plat::fs::FILE_ATTRIBUTE_REPARSE_POINT) return plat::ERROR_INVALID_DATA;
    stream_->target_path = item.destination_path;
  }
  if (!plat::fs::CreateNamedStream(stream_->target_path, item.stream_name,
                                   stream_->output.Receive())) {
    return plat::GetLastError();
  }
  return 0;
}

plat::DWORD QvaWriter::Consume(const Item& item) {
  stream_->produced += item.length;
  if (stream_->produced > item.stream_record.uncompressed_size) {
    stream_->failed = true;
    return plat::ERROR_INVALID_DATA;
  }
  if (item.length == 0) return 0;
  // A main stream goes to a new file, which keeps the holes of a sparse
  // original: blocks of zeros are passed over.
  if (stream_->output && !(stream_->main ? WriteStreamSparse(*stream_->output.Get(), item.buffer, item.length)
                                         : WriteStream(*stream_->output.Get(), item.buffer, item.length))) {
    stream_->failed = true;
    return plat::GetLastError();
  }
  stream_->crc32 = UpdateCrc32(stream_->crc32, item.buffer, item.length);
  return 0;
}

// Closes the stream's output. A stream that fails its check is not kept:
// a main stream's file is discarded when its entry ends (whatever stood at
// the destination stays), a named stream is removed from its file. A
// complete main stream gives its file the archived times.
plat::DWORD QvaWriter::EndStream(const Item& item) {
  if (stream_->main && stream_->output && !EndSparseStream(*stream_->output.Get())) {
    stream_->failed = true;
    return plat::GetLastError();
  }
  stream_->output.Reset();
  stream_->complete = true;
  const QvaStreamRecord& record = item.stream_record;
  const bool intact =
      stream_->crc32 == record.crc32 && stream_->produced == record.uncompressed_size;
  if (stream_->main && file_) {
    const QvaFileRecord& times = item.file_record;
    plat::fs::SetFileTime(file_->temporary_path, &times.creation_time, &times.last_access_time,
                          &times.last_write_time);
    file_->main_complete = intact;
  } else if (!stream_->main && !intact && !stream_->target_path.empty()) {
    plat::fs::DeleteNamedStream(stream_->target_path, stream_->name);
  }
  return intact ? 0 : plat::ERROR_INVALID_DATA;
}

plat::DWORD QvaWriter::EndEntry(const Item& item) {
  AbandonStream();
  if (!file_ || file_->file_number != item.file_number) return 0;
  if (!file_->main_complete) {
    DiscardFile();
    return 0;
  }
  const QvaPendingFile file = *std::exchange(file_, std::nullopt);
  if (plat::fs::MoveFileEx(file.temporary_path, file.final_path,
                           file.replace_existing ? plat::fs::MOVEFILE_REPLACE_EXISTING : 0u)) {
    return 0;
  }
  const plat::DWORD code = plat::GetLastError();
  plat::fs::DeleteFile(file.temporary_path);
  return code;
}

// A stream that ends without its last chunk: a named stream's partial
// content goes; a main stream's file is discarded when its entry ends.
void QvaWriter::AbandonStream() {
  if (!stream_) return;
  if (!stream_->complete && stream_->output) {
    stream_->output.Reset();
    if (!stream_->main) plat::fs::DeleteNamedStream(stream_->target_path, stream_->name);
  }
  stream_.reset();
}

void QvaWriter::DiscardFile() {
  if (!file_) return;
  plat::fs::DeleteFile(file_->temporary_path);
  file_.reset();
}

}  // namespace kiln::qva::unpack
