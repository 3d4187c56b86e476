#pragma once
// QvaIndexWalker: the entries of a QVA archive in index order, one record
// at a time, through a fixed 64 KiB window -- what Extract walks and what a
// listing shows, in the same small memory for seven entries or seventy
// thousand.
//
//   QvaIndexWalker index(archive);
//   QvaIndexEntry entry;
//   while (index.NextEntry(entry)) {                  name, times, attributes
//     QvaIndexStream stream;
//     for (auto s = 0; s < entry.record.stream_count; ++s)
//       if (!index.NextStream(stream)) ...            name, sizes, CRC
//   }
//   GetLastError() == ERROR_NO_MORE_FILES             the normal end
//
// Every record is checked before it is believed: its magic, a name length
// that fits in the index, at least one stream per entry, the main stream
// first and unnamed, named streams after it, and its data after the data of
// every stream before it (the packer lays streams out one after another in
// index order; streams that share or go back over data could make a small
// archive restore to any size). A record that fails ends the walk with 13;
// nothing is allocated from a size before it is checked against the bytes
// left in the index. NextEntry skips the streams of the previous entry that
// were not asked for, checking them all the same.

#include <cstdint>
#include <string>
#include <vector>

#include "kiln/qva/qva_archive_source.h"

namespace kiln::qva {

struct QvaIndexEntry {
  QvaFileRecord record;
  std::string name;  // as stored: UTF-8, "\" (or "/") between parts
};

struct QvaIndexStream {
  QvaStreamRecord record;
  std::string name;  // "" for the main stream, else ":name:$DATA"
};

class QvaIndexWalker {
 public:
  explicit QvaIndexWalker(const QvaArchiveSource& archive);

  // The next entry; false at the end (18), on an unsound record (13) or a
  // failed read.
  bool NextEntry(QvaIndexEntry& entry);
  // The next stream of the current entry; false when it has no more (18),
  // on an unsound record (13) or a failed read.
  bool NextStream(QvaIndexStream& stream);

 private:
  bool FollowsEarlierData(const QvaStreamRecord& record);
  bool Take(void* out, std::size_t length);
  bool TakeName(std::uint16_t length, std::string& name);
  bool Refill();

  const QvaArchiveSource& archive_;
  std::uint64_t position_;  // archive offset of the window's end
  std::uint64_t end_;       // where the index ends
  std::vector<std::uint8_t> window_;
  std::size_t window_next_ = 0;  // next unread byte of the window
  std::uint64_t entries_left_;
  std::uint32_t streams_left_ = 0;
  bool expect_main_stream_ = false;
  std::uint64_t data_end_ = 0;  // where the data of the streams walked so far ends
};

}  // namespace kiln::qva
