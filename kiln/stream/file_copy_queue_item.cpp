#include "kiln/stream/file_copy_queue_item.h"

#include "platform/fs/file_operations.h"
#include "platform/fs/named_streams.h"

namespace kiln::stream {

void FileCopyStage::ReportError(plat::DWORD code, Item* item) {
  if (item) {
    item->source_stream.Reset();
    item->destination_stream.Reset();
  }
  StreamFilter::ReportError(code, item);
}

void FileCopyStage::RemoveIncompleteDestination(const Item& item) {
  if (!item.destination_created) return;
  plat::LastErrorKeeper keep;
  if (item.stream_name.empty()) {
    plat::fs::DeleteFile(item.destination_path);
  } else {
    plat::fs::DeleteNamedStream(item.destination_path, item.stream_name);
  }
}

}  // namespace kiln::stream
