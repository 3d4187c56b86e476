#pragma once
// Stand-in file access of the imaging library, kept in this one place so it
// can give way to the shared file layer later: a read stream over a file, a
// folder test, and the stash file that holds staged copies. Only
// local_file.cpp makes system calls.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/base/stream.h"

namespace plat::imaging {

// Opens `path` for reading as a stream positioned at its start.
HRESULT OpenFileReadStream(const std::string& path, IStream** stream);

// Whether `path` names an existing folder.
bool IsExistingDirectory(const std::string& path);

// The file in the working folder that receives the data of staged files,
// one copy after another. It is created under a unique name (mode 0600) and
// unlinked at once, so it lives exactly as long as its last owner, even
// when the program dies.
class StashFile {
 public:
  static HRESULT Create(const std::string& folder, std::shared_ptr<StashFile>* stash);
  ~StashFile();
  StashFile(const StashFile&) = delete;
  StashFile& operator=(const StashFile&) = delete;

  // Appends exactly `size` bytes read from the start of `source` and gives
  // their offset. A source that ends early leaves the stash as it was.
  HRESULT Append(IStream* source, std::uint64_t size, std::uint64_t* offset);
  // Reads `bytes` at `offset`; a short read is a failure.
  HRESULT ReadAt(std::uint64_t offset, void* buffer, std::size_t bytes) const;
  // Gives back the space from `size` on (copies rolled back at the end).
  void Shrink(std::uint64_t size);
  std::uint64_t size() const { return size_; }

 private:
  explicit StashFile(int fd) : fd_(fd) {}
  int fd_;
  std::uint64_t size_ = 0;
};

}  // namespace plat::imaging
