#pragma once
// QvaInflater: the third stage of the QVA unpack pipeline. Inflates each
// compressed stream (raw deflate) into buffers of the writer's pool; items
// of streams stored without compression pass through.
//
// A stream's output never exceeds the size its record gives (13: the data
// is not what the index says), and its compressed data must end exactly
// with its last chunk (13 when it ends early). After such a failure, or an
// inflate error (87), the rest of the stream is dropped, so the writer
// never sees its last chunk and removes what it began. The last flag rides
// on the output that ends the stream, or on an item without data when the
// stream's last input produced none.

#include <zlib.h>

#include <cstdint>
#include <optional>

#include "kiln/qva/qva_stage.h"
#include "kiln/qva/unpack/qva_unpack_item.h"

namespace kiln::qva::unpack {

class QvaInflater : public QvaStage<QvaStreamQueueItem> {
 public:
  QvaInflater();
  ~QvaInflater() override;

 protected:
  plat::DWORD Process(Item* item) override;

 private:
  void BeginStream(std::uint64_t stream_number);
  plat::DWORD Inflate(const Item& item);
  plat::DWORD EndStream(const Item& item);

  z_stream inflate_{};
  bool inflate_ready_ = false;
  std::optional<std::uint64_t> stream_in_progress_;
  std::uint64_t produced_ = 0;
  bool first_output_ = false;
  bool ended_ = false;      // the deflate stream reached its end
  bool last_sent_ = false;  // an output item carried the last flag
  bool failed_ = false;     // the stream in progress failed; drop the rest of it
};

}  // namespace kiln::qva::unpack
