#pragma once
// Whole transfers over an IStream with Win32-style results: true, or false
// with the thread's last error saying why (a stream that failed without
// setting one reports a read or write fault).

#include <cstddef>
#include <cstdint>

#include "platform/base/stream.h"

namespace kiln {

// Writes all `size` bytes or fails.
bool WriteStream(plat::IStream& stream, const void* data, std::size_t size);
// Writes `size` bytes to a new file's stream leaving holes: every aligned
// block of zeros is passed over (the position moves on, nothing is
// written). The file then needs EndSparseStream after its last write, which
// sets its size to the position, so that passed-over zeros at its end count;
// `ends_in_hole` (when given) tells whether this piece ended passed over.
bool WriteStreamSparse(plat::IStream& stream, const void* data, std::size_t size,
                       bool* ends_in_hole = nullptr);
bool EndSparseStream(plat::IStream& stream);
// Reads until `size` bytes or the end of the stream; `read` = what came.
bool ReadStream(plat::IStream& stream, void* data, std::size_t size, std::size_t& read);
// Moves to `offset` from the start, or to the end (giving its position).
bool SeekStream(plat::IStream& stream, std::uint64_t offset);
bool SeekStreamEnd(plat::IStream& stream, std::uint64_t* position = nullptr);
// The current position.
bool TellStream(plat::IStream& stream, std::uint64_t& position);
// Hands what was written to the system (`flags` as IStream::Commit takes).
bool CommitStream(plat::IStream& stream, std::uint32_t flags = 0);

}  // namespace kiln
