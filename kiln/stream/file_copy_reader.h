#pragma once
// FileCopyReader: the first stage of the file copy pipeline. For each file
// item it opens the source and creates the destination (copying the rights
// when asked), then reads the source in chunks straight into buffers of the
// writer's pool and pushes them to the writer, ending with a zero-length
// chunk that carries the last flag (an empty file is that one chunk; a file
// of a whole number of buffers gets it in addition). A source read up to the
// size it had when opened is not read again to find its end. A file of 1 MiB or more
// between two files it opened itself is copied inside the kernel where the
// two file systems allow it, with no data passing through the pool: the
// writer then gets the closing chunk alone. When the main stream was handed
// over whole and streams are wanted, each named stream of the source becomes
// a stream item queued here, which waits until the writer has closed the
// main destination.
//
// Failures go to this stage's error list with the system's code: source or
// destination that cannot be opened (2, 3, 5, 32, ...), rights that cannot
// be copied, a read error part way or a failed copy inside the kernel (in
// these three cases the destination is removed), a source that changed
// while it was read (1006: its identity, size, last-write or change time
// differ once it has been read; the destination is removed too), no writer
// connected or an item without a source or destination (87). An item with
// a final_path is written beside that name, under a name the reader makes.
// The change check looks at the open source: a file renamed over the
// source meanwhile leaves the file opened whole, so its copy is never a mix.
// A stop is not a failure: the loop ends, buffers go back, and the partial
// destination stays (it has neither the source's size nor its times).
//
//   FileCopyReader reader;  FileCopyWriter writer;
//   reader.Prepare(kFileCopyReaderBufferSize, kFileCopyReaderBufferCount, false);
//   writer.Prepare(kFileCopyWriterBufferSize, kFileCopyWriterBufferCount, false);
//   reader.Connect(&writer);  reader.Start();
//   reader.Push(item) ...;  reader.Finish();  reader.Stop();
//   read reader.Errors() and writer.Errors();  reader.Cleanup();

#include <optional>
#include <vector>

#include "kiln/stream/file_copy_queue_item.h"
#include "platform/fs/file.h"
#include "platform/fs/file_info.h"
#include "platform/fs/named_streams.h"

namespace kiln::stream {

class FileCopyReader : public FileCopyStage {
 protected:
  // Stream items wait here until the writer's chain is idle.
  plat::DWORD PreProcess(Item* item) override;
  plat::DWORD Process(Item* item) override;
  // Opens both sides, then runs the chunk loop.
  virtual plat::DWORD CopyFile(Item* item);

 private:
  plat::DWORD OpenSource(Item& item, plat::fs::ScopedHandle& source,
                         plat::fs::OpenFileDetails& details);
  plat::DWORD OpenDestination(Item& item, plat::fs::ScopedHandle& destination);
  plat::DWORD CopyRights(Item& item, plat::fs::FileHandle source,
                         const plat::fs::OpenFileDetails& details,
                         plat::fs::FileHandle destination);
  std::optional<plat::DWORD> CopyInKernel(const Item& item, plat::fs::FileHandle from,
                                          plat::fs::FileHandle to);
  // `source` is the descriptor the reader opened (invalid for a stream).
  plat::DWORD PushChunks(Item* item, plat::fs::FileHandle source);
  plat::DWORD EndChunks(Item* item, plat::fs::FileHandle source, bool first);
  static plat::DWORD SourceChanged(const Item& item, plat::fs::FileHandle source);
  void PushLastChunk(Item* item, bool first, Item* last_data = nullptr);
  void QueueStreamItems(const Item& item);

  // The named streams of the file being copied, listed while it was open
  // (listed: the reader opened it and streams were wanted). Only the
  // worker touches them.
  std::vector<plat::fs::StreamInfo> source_streams_;
  bool source_streams_listed_ = false;
};

}  // namespace kiln::stream
