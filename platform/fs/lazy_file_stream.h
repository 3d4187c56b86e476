#pragma once
// A read-only stream over a file that holds an open descriptor only while
// it is being read. Many streams that wait their turn -- one per file of a
// disc image built without staging, read one after another when the image
// is streamed -- would otherwise hold one descriptor each and run into the
// process's descriptor limit on a large tree.
//
//   OpenLazyFileStream(path, &stream)
//
// opens the file once, to report at once what would stop it from being
// read (2 missing, 5 denied or a folder, 32 locked) and to take its size,
// times and change stamp (file_info.h), then closes it. Stat answers from
// what was taken then. The first Read opens the file again; the Read that
// reaches the size taken closes it, and a later Read opens it anew. Reads
// go to the stream's own position, never beyond the size taken, so Seek
// touches no file.
//
// The stream gives the file as it was when first opened, or fails: a Read
// fails with E_FAIL and the thread's last error -- the open's error, a read
// error, or 1006 (ERROR_FILE_INVALID) when the file is no longer the one
// first opened: replaced, written, grown or cut (its stamp moved, when it
// is opened again or by the time the Read that reaches the size is done,
// or it ended early). Data read before such a failure may be a mix of two
// versions and must not be kept as the file's.

#include <string>

#include "platform/base/stream.h"

namespace plat::fs {

// False with the last error when the file cannot be opened for reading.
bool OpenLazyFileStream(const std::string& path, IStream** stream);

}  // namespace plat::fs
