#pragma once
// QveCodec: a source file with all its streams encoded into a QVE file
// (qve_format.h), and a QVE file decoded back into a file.
//
//   QveCodec codec(progress);        // progress may be null; 0 from it cancels
//   codec.EncodeFile(source, destination, key, key_length)   -> 0 or 2
//   codec.DecodeFile(qve, destination, key, key_length)      -> 0, 1, 2 or 3
//   codec.VerifyFile(qve, key, key_length)                   -> 0, 1, 2 or 3
//
// Results: kQveSuccess, kQveCancelled (decoding), kQveFailed (also for a
// cancelled encoding), kQveDigestMismatch; otherwise the thread's last
// error says why (ERROR_INVALID_DATA for a malformed QVE file,
// ERROR_REQUEST_ABORTED for a cancel) and survives the clean-up.
//
// Both directions run on the calling thread, which also gets the progress
// calls; while encoding, full chunks are enciphered and compressed on
// helper threads. A file is written under a temporary name beside its
// destination and moved into place only when complete: a failure wipes and
// deletes the temporary file, so an existing destination stays as it was
// and no partial result ever stands under the destination's name. A
// killed process leaves the temporary file: IsQveTemporaryName tells it by
// its name.
//
// The key is the password's bytes (its first 56 count); an empty key fails
// with ERROR_INVALID_PARAMETER. The buffers (one plain and one compressed
// buffer per chunk in flight) are allocated by the constructor, which
// throws std::bad_alloc when they cannot be had.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kiln/crypto/blowfish.h"
#include "kiln/qve/qve_chunk_coder.h"
#include "kiln/qve/qve_result.h"
#include "platform/base/stream.h"

namespace kiln {

// True when `name` (one path component) is a name the codec gives its
// temporary files, and nothing else is.
bool IsQveTemporaryName(std::string_view name);

class QveCodec {
 public:
  explicit QveCodec(QveProgressCallback progress = nullptr);
  ~QveCodec();
  QveCodec(const QveCodec&) = delete;
  QveCodec& operator=(const QveCodec&) = delete;

  // Writes the QVE form of `source_path` at the position of `output`, which
  // must be seekable, and releases the caller's reference to it. A source
  // whose streams cannot all be opened fails before anything is written.
  int EncodeToStream(const std::string& source_path, plat::IStream* output, const std::uint8_t* key,
                     std::size_t key_length);
  // Encodes `source_path` into the file `destination_path`, replacing it
  // only on success.
  int EncodeFile(const std::string& source_path, const std::string& destination_path,
                 const std::uint8_t* key, std::size_t key_length);
  // Decodes `qve_path` into `destination_path` (the main stream, its named
  // streams, and the QVE file's times), replacing it only on success.
  int DecodeFile(const std::string& qve_path, const std::string& destination_path,
                 const std::uint8_t* key, std::size_t key_length);
  // Decodes `qve_path` as DecodeFile does and writes nothing anywhere: the
  // plain data is checked against the digests in memory and dropped, so no
  // copy of it can be left behind whatever ends the process.
  int VerifyFile(const std::string& qve_path, const std::uint8_t* key, std::size_t key_length);
  // Whether DecodeFile replaces a file already at its destination (the
  // default); when not, it fails with ERROR_ALREADY_EXISTS and leaves it.
  void SetReplaceExisting(bool replace) { replace_existing_ = replace; }
  // Overwrites every stream of `path`, then deletes it: 0, or 2 (the file
  // may remain).
  static int WipeAndDelete(const std::string& path);

 private:
  // One stream: header, name, body, then the header again with the sizes
  // and digest that are known only at the end.
  bool EncodeStream(const std::string& name, plat::IStream& source, std::uint64_t size,
                    plat::IStream& output, const BlowfishKey& key);

  QveProgressCallback progress_;
  bool replace_existing_ = true;
  std::vector<std::unique_ptr<QveChunkCoder>> coders_;
};

}  // namespace kiln
