#pragma once
// The item record of the file copy pipeline (FileCopyReader ->
// FileCopyWriter) and what both of its stages share.
//
// The owner pushes one file item per file into the reader: a source path (or
// an open source stream), a destination path (or an open destination
// stream), the flags, a tag and an optional progress callback. The reader
// fills in the times and the streams and turns the item into chunk items for
// the writer; named streams of the source become stream items of their own,
// copied after the main destination is closed.
//
// Stream references: every record holds its own reference to each stream it
// names (plat::ComPtr), so copying a record shares the file and destroying
// one -- processed, drained on cancel, or cleared from an error list -- gives
// its reference back. A file therefore closes when the last record naming
// it goes, never earlier and never not at all. The reader hands its own
// destination reference to the last chunk, so the writer closes the file
// when it has written it.

#include <cstdint>
#include <string>

#include "kiln/stream/source_stamp.h"
#include "kiln/stream/stream_filter.h"
#include "platform/base/filetime.h"
#include "platform/base/stream.h"
#include "platform/fs/file_info.h"
#include "platform/security/security_attributes.h"

namespace kiln::stream {

// Pools of the copy pipeline (buffer size, count). The reader's pool is not
// used: it reads straight into the writer's buffers, 64 KiB per chunk, and
// up to 512 chunks (32 MiB) are in flight between the two.
inline constexpr std::uint64_t kFileCopyReaderBufferSize = 4096;
inline constexpr std::uint64_t kFileCopyReaderBufferCount = 1;
inline constexpr std::uint64_t kFileCopyWriterBufferSize = 65536;
inline constexpr std::uint64_t kFileCopyWriterBufferCount = 512;

struct FILECOPYQUEUEITEM {
  // Stream items: before this item the reader waits until the writer's
  // chain is idle, i.e. the main destination has been closed.
  bool wait_idle = false;
  // Also copy the source's named streams (as stream items).
  bool copy_streams = false;
  // Also copy the source's rights (mode, owner, access ACL). Needs both
  // sides opened by the reader from their paths.
  bool copy_dacl = false;
  // The owner's value naming the file; the writer shows the one in progress.
  std::uint64_t file_tag = 0;
  std::string source_path;
  std::string destination_path;
  // When set, the destination is written beside this name and takes it
  // only once it is complete (the reader makes destination_path); a copy
  // that fails or is dropped leaves what held the name untouched.
  std::string final_path;
  // With final_path: a folder that holds the final name is replaced too
  // once the copy is complete, and goes with all it holds.
  bool replace_folder = false;
  // Stream items: the named stream (":name:$DATA") of both paths; empty for
  // the main stream. Kept apart from the paths, since a Linux file name may
  // itself contain a colon.
  std::string stream_name;
  // Given by the owner, or opened (source) and created (destination) by the
  // reader. Chunks carry the destination only.
  plat::ComPtr<plat::IStream> source_stream;
  plat::ComPtr<plat::IStream> destination_stream;
  // Set by the reader when it created the destination from its path: only
  // then does a failed copy remove it, and does a completed one get the
  // source's times.
  bool destination_created = false;
  // The descriptor inside destination_stream when the reader created the
  // file itself (not owned: valid as long as a record holds that stream),
  // so that the writer sets the times through it.
  plat::fs::FileHandle destination_handle = plat::fs::INVALID_HANDLE_VALUE;
  // Rights of a newly created destination (not owned; null = default).
  const plat::security::SecurityAttributes* security = nullptr;
  // The source as the reader opened it; a source whose stamp differs once
  // it has been read changed during the copy and fails the file (1006).
  SourceStamp source_stamp;
  // The size of a source the reader opened itself, as it opened it.
  std::uint64_t source_size = 0;
  // The source's times, read by the reader, applied when the copy is complete.
  plat::FILETIME creation_time = 0;
  plat::FILETIME last_access_time = 0;
  plat::FILETIME last_write_time = 0;
  bool first_chunk = false;
  bool last_chunk = false;
  // One chunk of data in a buffer of the writer's pool.
  std::uint8_t* buffer = nullptr;
  std::uint64_t length = 0;
  // Events kProgressBeginRead on the reader's thread, kProgressBeforeClose
  // and kProgressAfterClose on the writer's.
  StreamProgressCallback<FILECOPYQUEUEITEM> callback = nullptr;
  void* user_data = nullptr;
};

// The record's own members free its strings and give back its stream
// references, so the default destruction rule (buffer back to the pool,
// record freed) is the whole rule.
class FileCopyStreamQueueItem : public StreamFilterQueueItem<FILECOPYQUEUEITEM> {};

// The base of both copy stages: a failed item is listed without keeping its
// files open, so the owner can list it for as long as it likes.
class FileCopyStage : public StreamFilter<FileCopyStreamQueueItem> {
 public:
  void ReportError(plat::DWORD code, Item* item) override;

 protected:
  // A copy that failed part way must not leave a destination that could be
  // taken for a complete copy: removes what the reader created (the file, or
  // the named stream of a stream item). Keeps the thread's last error.
  static void RemoveIncompleteDestination(const Item& item);
};

}  // namespace kiln::stream
