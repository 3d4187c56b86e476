#include "kiln/buffers/pooled_buffer.h"

#include "kiln/buffers/buffer_manager.h"

namespace kiln {

void PooledBuffer::Reset() {
  if (data_) pool_->ReturnBuffer(data_);
  data_ = nullptr;
}

}  // namespace kiln
