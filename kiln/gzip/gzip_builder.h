#pragma once
// GZipBuilder: the first stage of the GZIP pipeline. For each file item it
// opens the source (unless the owner supplied a stream), creates the
// destination as a pending file (pending_file_stream.h), and reads the
// source in pieces of the deflater's buffer size, keeping the CRC-32; each
// piece goes on as a chunk item, and the read that finds nothing ends the
// file with an empty chunk carrying the last flag. Event 0 is sent before
// the first read.
//
// An item fails with the system's code when its source cannot be opened
// (tried shared for reading, then for reading and writing), its destination
// cannot be created, its rights cannot be copied, or a read fails part way;
// with 1006 when a source it opened changed while it was read
// (source_stamp.h); 87 when it has neither a source nor a destination. A
// destination that will not be finished is deleted as soon as its last
// chunk is gone, so no member without its trailer, and none of a mix of
// two versions, is left looking like a backup.

#include "kiln/gzip/gzip_queue_item.h"
#include "kiln/stream/source_stamp.h"

namespace kiln::gzip {

class GZipBuilder : public GZipFilter {
 protected:
  plat::DWORD Process(Item* item) override;

 private:
  // The source file the builder opened itself (none for a stream the
  // owner supplied); the stream over it owns the descriptor.
  struct OpenedSource {
    plat::fs::FileHandle file = plat::fs::INVALID_HANDLE_VALUE;
    SourceStamp stamp;
  };

  plat::DWORD OpenFiles(Item& item, OpenedSource& opened);
  plat::DWORD ReadSource(Item& item, const OpenedSource& opened);
};

}  // namespace kiln::gzip
