#include "kiln/stream/file_copy_reader.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "kiln/stream/file_handle_stream.h"
#include "platform/base/atomic_file.h"
#include "platform/fs/file_info.h"
#include "platform/fs/named_streams.h"
#include "platform/security/dacl.h"

namespace kiln::stream {
namespace {

using plat::DWORD;
using plat::ERROR_INVALID_PARAMETER;

constexpr DWORD kRightsInformation = plat::security::DACL_SECURITY_INFORMATION |
                                     plat::security::PROTECTED_DACL_SECURITY_INFORMATION |
                                     plat::security::UNPROTECTED_DACL_SECURITY_INFORMATION;

// A source and a destination, each as a path or a stream; rights can only
// be copied between files the reader opens itself.
bool HasWhatItNeeds(const FILECOPYQUEUEITEM& item) {
  const bool source = item.source_stream || !item.source_path.empty();
  const bool destination =
      item.destination_stream || !item.destination_path.empty() || !item.final_path.empty();
  const bool files_of_its_own =
      !item.source_stream && !item.destination_stream && item.stream_name.empty();
  return source && destination && (!item.copy_dacl || files_of_its_own);
}

// Files smaller than this take a few chunks, which cost what a copy inside
// the kernel costs; larger ones are copied inside the kernel where it can,
// which spares one copy of every byte.
constexpr std::uint64_t kKernelCopyMinimum = std::uint64_t{1} << 20;
constexpr std::uint64_t kKernelCopySlice = std::uint64_t{8} << 20;

bool WorthCopyingInKernel(const FILECOPYQUEUEITEM& item, const plat::fs::ScopedHandle& source,
                          const plat::fs::ScopedHandle& destination) {
  return source.Valid() && destination.Valid() && item.source_size >= kKernelCopyMinimum;
}

// A source of known size asks for no more than is left, so that its last
// piece (a small file: all of it) takes one read; the read that finds the
// end follows as for any source, so a file that grew is read on as well.
std::uint32_t ChunkRequest(const FILECOPYQUEUEITEM& item, std::uint64_t done,
                           std::uint64_t buffer_size) {
  if (item.source_size > done) buffer_size = std::min(buffer_size, item.source_size - done);
  return static_cast<std::uint32_t>(buffer_size);
}

// A source of known size read up to that size needs no read that finds its
// end: had it grown, its stamp would tell (1006). A size of 0 is not
// trusted, since pseudo files report it and have content all the same.
bool ReadUpToTakenSize(const FILECOPYQUEUEITEM& item, std::uint64_t done) {
  return item.source_stamp.Taken() && item.source_size > 0 &&
         done == item.source_size;
}

void WrapHandle(plat::fs::ScopedHandle& handle, plat::ComPtr<plat::IStream>& stream) {
  if (handle.Valid()) kiln::CreateHandleStream(handle.Release(), stream.Receive());
}

}  // namespace

DWORD FileCopyReader::PreProcess(Item* item) {
  if (item->wait_idle) {
    if (auto* writer = FirstDownstream()) writer->WaitIdle(true, kNoTimeLimit);
    item->wait_idle = false;
  }
  return 0;
}

DWORD FileCopyReader::Process(Item* item) {
  const DWORD code = CopyFile(item);
  if (code == 0 && item->copy_streams && !IsStopping()) QueueStreamItems(*item);
  return code;
}

DWORD FileCopyReader::CopyFile(Item* item) {
  if (!FirstDownstream() || !HasWhatItNeeds(*item)) return ERROR_INVALID_PARAMETER;
  plat::fs::ScopedHandle source, destination;
  plat::fs::OpenFileDetails details;
  item->source_stamp = {};
  item->source_size = 0;
  item->destination_handle = plat::fs::INVALID_HANDLE_VALUE;
  source_streams_.clear();
  source_streams_listed_ = false;
  if (const DWORD code = OpenSource(*item, source, details)) return code;
  if (const DWORD code = OpenDestination(*item, destination)) return code;
  if (item->copy_dacl) {
    if (const DWORD code = CopyRights(*item, source.Get(), details, destination.Get()))
      return code;
  }
  NotifyProgress(kProgressBeginRead, item);
  if (WorthCopyingInKernel(*item, source, destination)) {
    if (const std::optional<DWORD> code = CopyInKernel(*item, source.Get(), destination.Get())) {
      if (*code != 0 || IsStopping()) return *code;
      WrapHandle(destination, item->destination_stream);
      if (const DWORD changed = SourceChanged(*item, source.Get())) return changed;
      PushLastChunk(item, true);
      return 0;
    }
  }
  // The stream owns the descriptor from here; it stays open until the
  // last chunk lets the stream go.
  const plat::fs::FileHandle source_handle = source.Get();
  WrapHandle(source, item->source_stream);
  WrapHandle(destination, item->destination_stream);
  return PushChunks(item, source_handle);
}

// A source written or truncated while it was read gave a mix of versions
// (source_stamp.h): the copy is removed and the file fails with 1006, never
// kept as a good copy under the old time stamp.
DWORD FileCopyReader::SourceChanged(const Item& item, plat::fs::FileHandle source) {
  const DWORD changed = item.source_stamp.ChangedIn(source);
  if (changed) RemoveIncompleteDestination(item);
  return changed;
}

// The owner's stream, the named stream of a stream item, or the file at the
// source path (read with its times, size, stamp and rights in the look the
// open takes; an owner's stream gets the present). A file whose named
// streams are wanted has them listed while it is open.
DWORD FileCopyReader::OpenSource(Item& item, plat::fs::ScopedHandle& source,
                                 plat::fs::OpenFileDetails& details) {
  if (item.source_stream) {
    item.creation_time = item.last_access_time = item.last_write_time = plat::CurrentFileTime();
    return 0;
  }
  if (!item.stream_name.empty()) {
    const bool opened =
        plat::fs::OpenNamedStream(item.source_path, item.stream_name, item.source_stream.Receive());
    return opened ? 0 : plat::LastErrorOr(plat::ERROR_FILE_NOT_FOUND);
  }
  source.Reset(plat::fs::OpenFileWithDetails(item.source_path, plat::fs::Share::Read,
                                             plat::fs::FILE_FLAG_SEQUENTIAL_SCAN, details));
  if (!source.Valid()) return plat::LastErrorOr(plat::ERROR_ACCESS_DENIED);
  if (item.copy_streams) {
    // A source whose streams cannot be listed has none.
    if (!plat::fs::ListNamedStreams(source.Get(), source_streams_)) source_streams_.clear();
    source_streams_listed_ = true;
  }
  item.creation_time = details.creation_time;
  item.last_access_time = details.last_access_time;
  item.last_write_time = details.last_write_time;
  item.source_size = details.size;
  item.source_stamp = SourceStamp(details.stamp);
  return 0;
}

// The owner's stream, or a new (emptied) named stream or file. Written
// share-read, so nobody else of this program writes it meanwhile; a file
// written beside its final name is new under a name nobody else knows, and
// is written through the descriptor that made it.
DWORD FileCopyReader::OpenDestination(Item& item, plat::fs::ScopedHandle& destination) {
  item.destination_created = false;
  if (item.destination_stream) return 0;
  if (!item.stream_name.empty()) {
    if (!plat::fs::CreateNamedStream(item.destination_path, item.stream_name,
                                     item.destination_stream.Receive())) {
      return plat::LastErrorOr(plat::ERROR_ACCESS_DENIED);
    }
  } else {
    if (!item.final_path.empty()) {
      destination.Reset(plat::OpenFileBeside(item.final_path, item.destination_path));
    } else {
      destination.Reset(plat::fs::CreateFile(item.destination_path, plat::fs::Access::Write,
                                             plat::fs::Share::Read, item.security,
                                             plat::fs::Disposition::CreateAlways));
    }
    if (!destination.Valid()) return plat::LastErrorOr(plat::ERROR_ACCESS_DENIED);
    item.destination_handle = destination.Get();
  }
  item.destination_created = true;
  return 0;
}

// Rights that could not be copied fail the file: its copy is removed, so
// that no copy with the wrong rights stays behind looking complete.
DWORD FileCopyReader::CopyRights(Item& item, plat::fs::FileHandle source,
                                 const plat::fs::OpenFileDetails& details,
                                 plat::fs::FileHandle destination) {
  plat::security::Dacl rights;
  plat::SetLastError(plat::ERROR_SUCCESS);
  if (plat::security::GetSecurityInfo(source, kRightsInformation, details, rights) &&
      plat::security::SetSecurityInfo(destination, kRightsInformation, rights)) {
    return 0;
  }
  const DWORD code = plat::LastErrorOr(plat::ERROR_ACCESS_DENIED);
  RemoveIncompleteDestination(item);
  return code;
}

// Copies the whole source inside the kernel, one stretch of data at a time
// and a slice at a time so that a stop is seen between slices. The holes
// of a sparse source are passed over, so they stay holes in the copy (the
// size is set at the end). 0 when copied or stopped; nothing when the
// kernel cannot copy between these two files (nothing was copied yet: the
// chunk loop does it instead, from the start).
std::optional<DWORD> FileCopyReader::CopyInKernel(const Item& item, plat::fs::FileHandle from,
                                                  plat::fs::FileHandle to) {
  const auto failed = [&] {
    const DWORD code = plat::LastErrorOr(plat::ERROR_WRITE_FAULT);
    RemoveIncompleteDestination(item);
    return code;
  };
  const auto seek_both = [&](std::uint64_t offset) {
    const auto distance = static_cast<std::int64_t>(offset);
    return plat::fs::SetFilePointerEx(from, distance, nullptr, plat::fs::FILE_BEGIN) &&
           plat::fs::SetFilePointerEx(to, distance, nullptr, plat::fs::FILE_BEGIN);
  };
  std::uint64_t position = 0, data_end = 0;
  for (bool copied_any = false; !IsStopping();) {
    // Each stretch of data is looked up once, then copied slice by slice
    // (both file pointers move on with every slice).
    if (position >= data_end) {
      std::uint64_t data = 0;
      plat::SetLastError(plat::ERROR_SUCCESS);
      if (!plat::fs::NextDataExtent(from, position, &data, &data_end)) return failed();
      // No data follows: the copy takes the source's size, trailing hole included.
      if (data == data_end) {
        if (!seek_both(data) || !plat::fs::SetEndOfFile(to)) return failed();
        return 0;
      }
      if (data != position && !seek_both(data)) return failed();
      position = data;
    }
    std::uint64_t copied = 0;
    if (!plat::fs::CopyFileRange(from, to, std::min(kKernelCopySlice, data_end - position),
                                 &copied)) {
      if (!copied_any && plat::GetLastError() == plat::ERROR_NOT_SUPPORTED) {
        if (!seek_both(0)) return failed();
        return std::nullopt;
      }
      return failed();
    }
    if (copied == 0) return 0;  // the source was cut meanwhile
    copied_any = true;
    position += copied;
  }
  return 0;
}

// The chunk loop: one chunk per buffer of the writer's pool, read straight
// into it, until the read that finds nothing or the source's size is read.
DWORD FileCopyReader::PushChunks(Item* item, plat::fs::FileHandle source) {
  std::uint64_t done = 0;
  for (bool first = true;; first = false) {
    PooledBuffer buffer = AcquireOutputBuffer();
    if (!buffer) return 0;  // stopped
    std::uint32_t read = 0;
    plat::SetLastError(plat::ERROR_SUCCESS);
    if (plat::FAILED(item->source_stream->Read(buffer.data(),
                                               ChunkRequest(*item, done, buffer.size()), &read))) {
      const DWORD code = plat::LastErrorOr(plat::ERROR_READ_FAULT);
      RemoveIncompleteDestination(*item);
      return code;
    }
    if (read == 0) {
      buffer.Reset();
      return EndChunks(item, source, first);
    }
    done += read;
    // The last data goes with the closing chunk, so the writer is woken
    // once for both; a source that changed never sends it.
    const bool whole = ReadUpToTakenSize(*item, done);
    if (whole) {
      if (const DWORD changed = SourceChanged(*item, source)) return changed;
    }
    Item* chunk = MakeChunk(*item, std::move(buffer), read, first, false);
    chunk->source_stream.Reset();
    if (whole) {
      PushLastChunk(item, false, chunk);
      return 0;
    }
    PushDownstream(chunk);
    if (IsStopping()) return 0;
  }
}

// The end found by a read of nothing: the source is checked, then closed.
DWORD FileCopyReader::EndChunks(Item* item, plat::fs::FileHandle source, bool first) {
  if (const DWORD changed = SourceChanged(*item, source)) return changed;
  PushLastChunk(item, first);
  return 0;
}

// The zero-length chunk that ends the file, after the file's last data
// chunk when one is given (both handed over at once). The source is let go
// here; the chunk takes the item's destination reference with it, so the
// writer's release closes the file.
void FileCopyReader::PushLastChunk(Item* item, bool first, Item* last_data) {
  item->source_stream.Reset();
  Item* chunk = MakeChunk(*item, {}, 0, first, true);
  chunk->destination_stream = std::move(item->destination_stream);
  if (last_data) {
    PushDownstream(last_data, chunk);
  } else {
    PushDownstream(chunk);
  }
}

// One stream item per named stream of the source, queued behind the items
// already waiting here; a source whose streams cannot be listed has none.
// A source the reader did not open itself is listed by its path.
void FileCopyReader::QueueStreamItems(const Item& item) {
  if (item.source_path.empty() || item.destination_path.empty() || !item.stream_name.empty())
    return;
  if (!source_streams_listed_ && !plat::fs::ListStreams(item.source_path, source_streams_))
    return;
  for (const plat::fs::StreamInfo& stream : source_streams_) {
    if (stream.name.empty()) continue;
    Item* stream_item = CopyItem(item);
    stream_item->stream_name = stream.name;
    // The file has its final name by the time its streams are written.
    if (!item.final_path.empty()) stream_item->destination_path = item.final_path;
    stream_item->final_path.clear();
    stream_item->source_stream.Reset();
    stream_item->destination_stream.Reset();
    stream_item->wait_idle = true;
    stream_item->copy_streams = false;
    stream_item->copy_dacl = false;  // a named stream has the rights of its file
    Push(stream_item);
  }
}

}  // namespace kiln::stream
