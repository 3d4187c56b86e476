#pragma once
// The file in the working folder that receives the data of staged files,
// one copy after another. It is unlinked as soon as it is open, so it lives
// exactly as long as its last owner, even when the program dies.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/base/stream.h"
#include "platform/fs/file.h"

namespace plat::imaging {

class StashFile {
 public:
  static HRESULT Create(const std::string& folder, std::shared_ptr<StashFile>* stash);

  // Appends exactly `size` bytes read from the start of `source` and gives
  // their offset. A source that ends early leaves the stash as it was.
  HRESULT Append(IStream* source, std::uint64_t size, std::uint64_t* offset);
  // Reads `bytes` at `offset`; a short read is a failure.
  HRESULT ReadAt(std::uint64_t offset, void* buffer, std::size_t bytes) const;
  // Gives back the space from `size` on (copies rolled back at the end).
  void Shrink(std::uint64_t size);
  std::uint64_t size() const { return size_; }

 private:
  explicit StashFile(fs::ScopedHandle file) : file_(std::move(file)) {}
  fs::ScopedHandle file_;
  std::uint64_t size_ = 0;
};

}  // namespace plat::imaging
