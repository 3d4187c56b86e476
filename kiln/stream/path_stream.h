#pragma once
// A file's main stream or one of its named streams as an IStream, chosen by
// the stream name that travels beside the path: "" is the main stream (a
// FileHandleStream over the opened file), ":name:$DATA" a named stream
// (platform/fs/named_streams.h). The pipelines and formats open every
// source and destination stream through these two calls.
//
// False with the thread's last error when the file or stream cannot be
// opened or created; *stream is null then. Sharing, flags and security
// apply to the main stream; a named stream belongs to an existing file.

#include <cstdint>
#include <string>

#include "platform/base/stream.h"
#include "platform/fs/file.h"

namespace kiln {

// Opens an existing stream for reading.
bool OpenPathStream(const std::string& path, const std::string& stream_name,
                    plat::fs::Share share, std::uint32_t flags, plat::IStream** stream);

// Creates the stream, or empties it when it exists (create-always).
bool CreatePathStream(const std::string& path, const std::string& stream_name,
                      plat::fs::Access access, plat::fs::Share share,
                      const plat::security::SecurityAttributes* security, plat::IStream** stream);

}  // namespace kiln
