#pragma once
// QvaDeflater: the second stage of the QVA pack pipeline. Compresses each
// stream with raw deflate (level 6, 15-bit window, memory level 8) into
// buffers of the encryptor's pool; folders, rollbacks and other items that
// need no compression pass through.

#include <zlib.h>

#include <cstdint>
#include <optional>

#include "kiln/qva/pack/qva_pack_item.h"
#include "kiln/qva/qva_stage.h"

namespace kiln::qva::pack {

class QvaDeflater : public QvaStage<QvaStreamQueueItem> {
 public:
  QvaDeflater();
  ~QvaDeflater() override;

 protected:
  plat::DWORD Process(Item* item) override;

 private:
  void BeginStream(std::uint64_t stream_number);
  plat::DWORD Compress(const Item& item);

  z_stream deflate_{};
  bool deflate_ready_ = false;
  std::optional<std::uint64_t> stream_in_progress_;
  std::uint64_t compressed_total_ = 0;
  bool first_output_ = false;
};

}  // namespace kiln::qva::pack
