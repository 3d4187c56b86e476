#pragma once
// The stream of a finished image. It holds no image bytes: each read makes
// the blocks it covers from the layout, and copies file data straight from
// the source streams or the stash into the reader's buffer.

#include <memory>

#include "platform/base/stream.h"
#include "platform/imaging/image_state.h"
#include "platform/imaging/udf_layout.h"

namespace plat::imaging::detail {

ComPtr<IStream> MakeResultStream(std::shared_ptr<const ImageState> state,
                                 std::shared_ptr<const Layout> layout);

}  // namespace plat::imaging::detail
