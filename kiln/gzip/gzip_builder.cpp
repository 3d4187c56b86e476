#include "kiln/gzip/gzip_builder.h"

#include <zlib.h>

#include "kiln/gzip/gzip_header.h"
#include "kiln/stream/file_streams.h"
#include "kiln/stream/pending_file_stream.h"
#include "kiln/stream/source_stamp.h"
#include "kiln/stream/stream_io.h"
#include "platform/base/atomic_file.h"
#include "platform/fs/file.h"
#include "platform/fs/file_info.h"
#include "platform/security/dacl.h"
#include "platform/text/path_text.h"

namespace kiln::gzip {
namespace {

using plat::fs::Access;
using plat::fs::Disposition;
using plat::fs::Share;

bool CopyRights(plat::fs::FileHandle source, const std::string& destination) {
  constexpr plat::DWORD kInformation = plat::security::DACL_SECURITY_INFORMATION;
  plat::security::Dacl rights;
  return plat::security::GetSecurityInfo(source, kInformation, rights) &&
         plat::security::SetNamedSecurityInfo(destination, kInformation, rights);
}

}  // namespace

plat::DWORD GZipBuilder::Process(Item* item) {
  if (!FirstDownstream()) return plat::ERROR_INVALID_PARAMETER;
  OpenedSource source;
  if (const plat::DWORD error = OpenFiles(*item, source)) return error;
  if (!item->source_stream || !item->destination_stream) return plat::ERROR_INVALID_PARAMETER;
  if (item->stored_name.empty()) item->stored_name = plat::LastComponent(item->source_path);
  return ReadSource(*item, source);
}

plat::DWORD GZipBuilder::OpenFiles(Item& item, OpenedSource& opened) {
  plat::fs::ScopedHandle source;
  if (!item.source_stream && !item.source_path.empty()) {
    source.Reset(OpenSourceFile(item.source_path, plat::fs::FILE_FLAG_SEQUENTIAL_SCAN));
    if (!source.Valid() || !opened.stamp.Take(source.Get()) ||
        !plat::fs::GetFileTime(source.Get(), &item.creation_time, &item.last_access_time,
                               &item.last_write_time))
      return plat::GetLastError();
    opened.file = source.Get();
  } else {
    item.creation_time = item.last_access_time = item.last_write_time = plat::CurrentFileTime();
  }
  if (!item.destination_stream && (!item.destination_path.empty() || !item.final_path.empty())) {
    const plat::fs::FileHandle destination =
        item.final_path.empty()
            ? plat::fs::CreateFile(item.destination_path, Access::ReadWrite, Share::Read,
                                   item.security, Disposition::CreateAlways)
            : plat::OpenFileBeside(item.final_path, item.destination_path);
    if (destination == plat::fs::INVALID_HANDLE_VALUE) return plat::GetLastError();
    item.destination_stream =
        CreatePendingFileStream(HandleStream(destination), item.destination_path);
    if (item.copy_dacl && source.Valid() && !CopyRights(source.Get(), item.destination_path))
      return plat::GetLastError();
  }
  if (source.Valid()) item.source_stream = HandleStream(source.Release());
  return 0;
}

plat::DWORD GZipBuilder::ReadSource(Item& item, const OpenedSource& opened) {
  plat::STATSTG status;
  plat::SetLastError(plat::ERROR_SUCCESS);
  if (plat::FAILED(item.source_stream->Stat(&status, plat::STATFLAG_NONAME)))
    return plat::LastErrorOr(plat::ERROR_INVALID_PARAMETER);
  item.source_size = status.cbSize;
  item.header = GZipHeaderImage(status.mtime);
  item.crc32 = 0;
  item.read_size = 0;
  for (bool first = true;; first = false) {
    if (first) stream::NotifyProgress(stream::kProgressBeginRead, &item);
    PooledBuffer buffer = AcquireOutputBuffer();
    if (!buffer) return 0;  // stopped: the file goes with its chunks
    std::size_t got = 0;
    if (!ReadStream(*item.source_stream, buffer.data(), buffer.size(), got))
      return plat::GetLastError();
    const bool last = got == 0;
    // Without its last chunk the file is never finished: its output goes.
    if (last) {
      if (const plat::DWORD changed = opened.stamp.ChangedIn(opened.file)) return changed;
    }
    item.crc32 =
        static_cast<std::uint32_t>(crc32(item.crc32, buffer.data(), static_cast<uInt>(got)));
    item.read_size += got;
    Item* chunk = MakeChunk(item, std::move(buffer), got, first, last);
    chunk->source_stream.Reset();
    if (last) {
      // From here the chunk holds the file's only reference: the writer's
      // release of it closes the file.
      item.source_stream.Reset();
      item.destination_stream.Reset();
    }
    PushDownstream(chunk);
    if (last || IsStopping()) return 0;
  }
}

}  // namespace kiln::gzip
