#pragma once
// The item record of the ZIP pipeline (ZipBuilder -> ZipDeflater ->
// ZipWriter) and its traits class.
//
// An entry travels as one header item (kind 1: the local header image, the
// name and the reserved zip64 bytes, passed through unchanged) followed by
// data items (kind 0) with the same file index; the data item with the
// last-chunk flag ends the entry. A data item with `abandon_entry` set ends
// it instead by taking it back: the deflater drops its state and the writer
// cuts the archive back to where the entry's local header began, so the
// archive holds no trace of a file that could not be read whole.

#include <cstdint>
#include <string>

#include "kiln/stream/stream_filter.h"
#include "kiln/zip/zip_records.h"
#include "platform/base/stream.h"

namespace kiln::zip::pack {

inline constexpr std::uint8_t kDataItem = 0;
inline constexpr std::uint8_t kHeaderItem = 1;
// The file index of "no entry in progress".
inline constexpr std::uint64_t kNoEntry = ~std::uint64_t{0};

// Only what the stages use: no progress callback (nothing watches a ZIP
// entry's progress) and no path of the archive (the stages write through
// its stream).
struct ZIPQUEUEITEM {
  std::uint8_t kind = kDataItem;
  plat::ComPtr<plat::IStream> archive_stream;
  plat::ComPtr<plat::IStream> temporary_stream;  // the central directory
  std::string source_path;
  std::string entry_name;  // as stored: ANSI code page (or UTF-8), "/" ending a folder
  std::string name_extra;  // the Unicode Path extra field of a name that is not plain ASCII
  bool stored = false;  // passes the deflater unchanged
  std::uint8_t* buffer = nullptr;
  std::uint64_t length = 0;
  std::uint64_t file_index = 0;
  bool first_chunk = false;
  bool last_chunk = false;
  bool abandon_entry = false;
  ZipEntryDescriptor entry;
};

// The record's strings and stream references release themselves, so the
// default destruction rule is the whole rule.
class ZipStreamQueueItem : public kiln::stream::StreamFilterQueueItem<ZIPQUEUEITEM> {};

using ZipFilter = kiln::stream::StreamFilter<ZipStreamQueueItem>;

}  // namespace kiln::zip::pack
