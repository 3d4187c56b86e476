#pragma once
// The item record of the QVA pack pipeline (QvaBuilder -> QvaDeflater ->
// QvaEncryptor -> QvaWriter) and its traits class. One record describes one
// chunk of one stream of one entry; the builder fills the entry fields once
// per stream and every stage passes them on in its copies.

#include <cstdint>
#include <string>

#include "kiln/stream/stream_filter_queue_item.h"
#include "platform/base/filetime.h"

namespace kiln::qva::pack {

class QvaArchiveOutput;

struct QVAPACKQUEUEITEM {
  std::string password;  // code page 932 bytes; empty = no password
  std::string archive_path;
  QvaArchiveOutput* archive = nullptr;  // the archive and its index, borrowed from the builder
  std::uint64_t stream_number = 0;      // running number over the whole archive
  // The stream number of the entry's main stream: names the entry, so that
  // a rollback takes out exactly what was written for it.
  std::uint64_t entry_number = 0;
  bool compressed = false;  // stream record flags: files compressed, folders neither
  bool encrypted = false;
  std::string source_path;
  std::string entry_name;  // as stored: UTF-8 with "\" separators
  std::uint16_t stream_count = 0;
  std::uint32_t attributes = 0;
  std::uint64_t uncompressed_size = 0;  // bytes read so far; the last chunk has the total
  std::uint64_t compressed_size = 0;    // deflate output so far
  std::uint64_t stored_size = 0;        // encrypted output so far
  plat::FILETIME creation_time = 0;
  plat::FILETIME last_access_time = 0;
  plat::FILETIME last_write_time = 0;
  std::string stream_name;  // ":name:$DATA"; empty for the main stream
  std::uint32_t crc32 = 0;  // of the uncompressed bytes read so far
  std::uint8_t* buffer = nullptr;
  std::uint64_t length = 0;
  bool no_encrypt = false;
  bool no_compress = false;
  bool first_chunk = false;
  bool last_chunk = false;
  // The entry could not be read whole: everything written for it is taken
  // out of the archive again.
  bool rollback = false;
};

class QvaStreamQueueItem : public stream::StreamFilterQueueItem<QVAPACKQUEUEITEM> {};

}  // namespace kiln::qva::pack
