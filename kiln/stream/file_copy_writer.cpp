#include "kiln/stream/file_copy_writer.h"

#include "kiln/stream/stream_io.h"
#include "platform/base/atomic_file.h"
#include "platform/fs/file_info.h"
#include "platform/fs/folder_tree.h"

namespace kiln::stream {

using plat::DWORD;

DWORD FileCopyWriter::Process(Item* item) {
  file_in_progress_ = item->file_tag;
  if (item->first_chunk) file_failed_ = ends_in_hole_ = false;
  if (file_failed_) return 0;
  if (!item->destination_stream) return plat::ERROR_INVALID_PARAMETER;
  if (item->length > 0) {
    if (const DWORD code = WriteChunk(*item)) {
      file_failed_ = true;
      RemoveIncompleteDestination(*item);
      return code;
    }
  }
  Pool().ReturnBuffer(item->buffer);
  if (item->last_chunk) {
    // A file that ends in data has its size already (the reader made it
    // or emptied it).
    if (ends_in_hole_ && !EndSparseStream(*item->destination_stream.Get())) {
      const DWORD code = plat::GetLastError();
      file_failed_ = true;
      RemoveIncompleteDestination(*item);
      return code;
    }
    return CloseDestination(*item);
  }
  return 0;
}

// A file this copy made keeps the holes of its source: blocks of zeros
// are passed over rather than written.
bool FileCopyWriter::WritesSparse(const Item& item) {
  return item.destination_created && item.stream_name.empty();
}

DWORD FileCopyWriter::WriteChunk(const Item& item) {
  plat::IStream& destination = *item.destination_stream.Get();
  const bool written = WritesSparse(item)
                           ? WriteStreamSparse(destination, item.buffer, item.length, &ends_in_hole_)
                           : WriteStream(destination, item.buffer, item.length);
  return written ? 0 : plat::GetLastError();
}

bool FileCopyWriter::TakeFinalName(const Item& item) {
  if (plat::CommitFileBeside(item.destination_path, item.final_path)) return true;
  return item.replace_folder && plat::GetLastError() == plat::ERROR_DIRECTORY &&
         plat::fs::ReplaceEntry(item.destination_path, item.final_path);
}

// Times go on after the last write (a write would move the last-write time
// again). A destination that does not take them is still complete; it only
// looks changed to the next comparison, which copies it again.
// A copy written beside its final name takes that name once closed; a
// rename that fails fails the file and removes the copy.
DWORD FileCopyWriter::CloseDestination(Item& item) {
  if (item.destination_created && item.stream_name.empty() &&
      item.destination_handle != plat::fs::INVALID_HANDLE_VALUE) {
    plat::fs::SetFileTime(item.destination_handle, &item.creation_time, &item.last_access_time,
                          &item.last_write_time);
  }
  NotifyProgress(kProgressBeforeClose, &item);
  item.destination_stream.Reset();
  if (!item.final_path.empty() && item.stream_name.empty() && !TakeFinalName(item)) {
    const DWORD code = plat::LastErrorOr(plat::ERROR_ACCESS_DENIED);
    RemoveIncompleteDestination(item);
    return code;
  }
  NotifyProgress(kProgressAfterClose, &item);
  return 0;
}

}  // namespace kiln::stream
