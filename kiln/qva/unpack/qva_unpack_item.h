#pragma once
// The item record of the QVA unpack pipeline (QvaReader -> QvaDecryptor ->
// QvaInflater -> QvaWriter) and its traits class. Extract queues one record
// per stream to restore, carrying the entry's file record and the stream's
// record verbatim; the stages pass chunks of the stream on in copies.

#include <cstdint>
#include <string>

#include "kiln/qva/qva_format.h"
#include "kiln/stream/stream_filter_queue_item.h"
#include "platform/security/security_attributes.h"

namespace kiln::qva::unpack {

struct QVAUNPACKQUEUEITEM {
  std::string password;  // empty = none
  std::string archive_path;
  // Destination folder + "/" + the entry's parts joined with "/"; the
  // stream name is kept apart. Empty when the run only verifies.
  std::string destination_path;
  std::string stream_name;    // ":name:$DATA"; empty for the main stream
  std::string relative_name;  // entry name + stream name as stored, for reports
  const plat::security::SecurityAttributes* security = nullptr;  // not owned
  std::uint64_t stream_number = 0;  // running number given by the reader
  std::uint64_t file_number = 0;    // the entry's place in the index
  QvaFileRecord file_record;
  QvaStreamRecord stream_record;
  std::uint8_t* buffer = nullptr;
  std::uint64_t length = 0;
  bool no_decrypt = false;
  bool no_inflate = false;
  bool first_chunk = false;
  bool last_chunk = false;
  // Follows the last queued stream of a file: the writer then puts the
  // restored file in place (or discards it when its main stream failed).
  bool entry_end = false;
  // On a file's main stream when no other stream of it can follow: its
  // last chunk ends the entry too, and no entry-end item is sent.
  bool only_stream = false;
  bool verify_only = false;  // decode and check, write nothing
  // Whether the restored file may replace one already at its destination.
  bool replace_existing = true;
};

class QvaStreamQueueItem : public stream::StreamFilterQueueItem<QVAUNPACKQUEUEITEM> {};

}  // namespace kiln::qva::unpack
