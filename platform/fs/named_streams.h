#pragma once
// Named streams (the alternate data streams of a file) kept as user
// extended attributes: the stream ":name:$DATA" is the attribute
// "user.name". A path and a stream name always travel apart, since a Linux
// file name may itself contain a colon.
//
//   ListStreams(path, streams)           what a backup read reports: the main stream
//                                        (empty name) of a regular file first, then
//                                        ":name:$DATA" per user attribute, our own
//                                        "user.orvandel.*" marks left out
//   ListNamedStreams(handle, streams)    the ":name:$DATA" entries alone, of an open file
//   OpenNamedStream(path, name, &s)      the stream's content as an IStream to read
//   CreateNamedStream(path, name, &s)    an empty stream to write through an IStream
//   ReadNamedStream / DeleteNamedStream  whole value, removal
//
// Stream names are accepted as ":name:$DATA" or ":name"; an empty name, a
// NUL, another stream type, a name too long for an attribute or one of our
// reserved "orvandel." names give 123 (ERROR_INVALID_NAME). A missing file
// or stream gives 2.
//
// A stream written through CreateNamedStream is stored with every Write and
// SetSize, so its content is in place when the last reference goes and a
// failure is reported by the call that caused it: E_FAIL with the last
// error 277 (ERROR_EA_TABLE_FULL) when the file system cannot hold that
// much (ext4 holds about 4 KB per file, no system more than 64 KiB), 282
// (ERROR_EA_NOT_SUPPORTED) when it has no extended attributes at all. A
// stream that failed is removed, so no part of it is taken for the whole.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/stream.h"
#include "platform/fs/file.h"

namespace plat::fs {

// The most any file system lets one attribute hold (XATTR_SIZE_MAX).
inline constexpr std::size_t kMaxNamedStreamSize = 65536;

struct StreamInfo {
  std::string name;  // "" for the main stream, else ":name:$DATA"
  std::uint64_t size = 0;
};

// Appends the streams of `path` (links followed). A file system without
// extended attributes lists the main stream only; a socket, FIFO or device
// fails with 1920 (it has no content to back up).
bool ListStreams(const std::string& path, std::vector<StreamInfo>& streams);
// Appends the named streams of an open file (no main stream entry), without
// a look up of its path.
bool ListNamedStreams(FileHandle handle, std::vector<StreamInfo>& streams);

bool OpenNamedStream(const std::string& path, const std::string& stream_name, IStream** stream);
// Creates the stream empty, or empties it when it exists.
bool CreateNamedStream(const std::string& path, const std::string& stream_name, IStream** stream);

bool ReadNamedStream(const std::string& path, const std::string& stream_name, std::string& value);
bool DeleteNamedStream(const std::string& path, const std::string& stream_name);

}  // namespace plat::fs
