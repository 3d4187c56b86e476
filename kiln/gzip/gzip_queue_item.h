#pragma once
// The GZIP pipeline's item record, its traits class and the base its three
// stages share (stream_filter.h shows how a pipeline is defined).
//
// The owner pushes one file item per file into GZipBuilder; the builder
// makes one chunk item per piece read, the deflater one per piece of
// compressed data, and the writer turns them into the file. Every chunk of a
// file carries the file's tag, strings and destination stream.

#include <array>
#include <cstdint>
#include <string>

#include "kiln/stream/stream_filter.h"
#include "platform/base/filetime.h"
#include "platform/base/stream.h"
#include "platform/security/security_attributes.h"

namespace kiln::gzip {

inline constexpr std::size_t kGZipHeaderSize = 10;

struct GZIPQUEUEITEM {
  // Set by the owner, different for every file: stages see a new file by a
  // change of tag.
  std::uint64_t file_tag = 0;
  std::string source_path;       // may be empty when the source stream is supplied
  std::string destination_path;  // may be empty when the destination stream is supplied
  // When set, the destination is a new file beside this name, under a
  // hidden name nobody else holds (plat::OpenFileBeside; the builder sets
  // destination_path to it); the owner gives it this name once complete.
  std::string final_path;
  // The name written into the header (UTF-8 here, the ANSI code page in the
  // file); the source path's last component when empty.
  std::string stored_name;
  plat::ComPtr<plat::IStream> source_stream;  // supplied or opened by the builder
  plat::ComPtr<plat::IStream> destination_stream;
  std::uint64_t source_size = 0;      // from the source's status when it was opened
  std::uint64_t read_size = 0;        // source bytes read so far: ISIZE counts these
  std::uint64_t compressed_size = 0;  // deflate output so far (set by the deflater)
  const plat::security::SecurityAttributes* security = nullptr;  // not owned
  plat::FILETIME creation_time = 0;
  plat::FILETIME last_access_time = 0;
  plat::FILETIME last_write_time = 0;
  std::uint32_t crc32 = 0;  // of the source bytes read so far
  std::array<std::uint8_t, kGZipHeaderSize> header{};
  bool first_chunk = false;
  bool last_chunk = false;
  bool copy_dacl = false;  // give the destination the source's rights
  std::uint8_t* buffer = nullptr;
  std::uint64_t length = 0;
  stream::StreamProgressCallback<GZIPQUEUEITEM> callback = nullptr;
  void* user_data = nullptr;
};

// Records release their strings and stream references by themselves.
class GZipStreamQueueItem : public stream::StreamFilterQueueItem<GZIPQUEUEITEM> {};

// What the three stages share: a failed item lets go of its files at once,
// so the error list never keeps a file open, and an output that will not be
// finished is deleted as soon as its last chunk is gone (the builder makes
// destinations as pending files, pending_file_stream.h).
class GZipFilter : public stream::StreamFilter<GZipStreamQueueItem> {
 public:
  void ReportError(plat::DWORD code, Item* item) override {
    if (item) {
      item->source_stream.Reset();
      item->destination_stream.Reset();
    }
    StreamFilter::ReportError(code, item);
  }
};

}  // namespace kiln::gzip
