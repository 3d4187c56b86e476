#pragma once
// Files and their named streams opened as IStreams, for code that reads or
// writes "a stream of a file" without caring which kind: the main stream
// (empty name) is a FileHandleStream over the file, a named stream
// (":name:$DATA") the file system's own stream. Each returns an empty
// pointer with the thread's last error when the open fails.

#include <cstdint>
#include <string>

#include "kiln/stream/file_handle_stream.h"
#include "platform/base/stream.h"
#include "platform/fs/file.h"

namespace kiln {

// A source file to read: shared for reading, or, while someone writes it,
// shared for reading and writing. INVALID_HANDLE_VALUE on failure.
plat::fs::FileHandle OpenSourceFile(const std::string& path, std::uint32_t flags);

// An existing file.
plat::ComPtr<plat::IStream> OpenFileStream(const std::string& path, plat::fs::Access access,
                                           plat::fs::Share share, std::uint32_t flags = 0);

// A stream of an existing file to be written over: the main stream opened
// for `access` without sharing (its content stays until overwritten), or
// the named stream `name` created empty.
plat::ComPtr<plat::IStream> OpenStreamToWrite(const std::string& path, const std::string& name,
                                              plat::fs::Access access);

}  // namespace kiln
