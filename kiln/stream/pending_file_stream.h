#pragma once
// PendingFileStream: the stream of an output file that counts only once it
// is complete. Its writer commits it when the last byte is in; released for
// the last time without that commit -- after a failure, a cancel, or a
// stage that dropped the file's remaining work -- it deletes the file, so
// that a partial output never stands under its name looking finished.
//
// Commit(STGC_DANGEROUSLYCOMMITMERELYTODISKCACHE) marks the file complete
// without flushing it to the disk (the pipelines write many files and leave
// flushing to the system); any other Commit flushes first and marks the
// file complete only when the flush succeeded. Every other call goes to the
// wrapped stream unchanged.

#include <string>

#include "platform/base/stream.h"

namespace kiln {

// Wraps `file`, the open stream of the file at `path`; the wrapper holds the
// only reference to it from now on.
plat::ComPtr<plat::IStream> CreatePendingFileStream(plat::ComPtr<plat::IStream> file,
                                                    std::string path);

}  // namespace kiln
