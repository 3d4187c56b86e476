#pragma once
// QvaWriter (unpack): the last stage of the QVA unpack pipeline. Writes each
// restored stream and checks its CRC-32 and size against its record.
//
// A file is restored beside its destination under a temporary name and put
// in place by one rename when its entry ends, so an existing file is never
// destroyed by a restore that does not succeed: when the main stream fails
// (cut short, undecodable, a failed write) the temporary file is removed and
// whatever stood at the destination stays. A main stream that decodes whole
// but fails its CRC or size check is discarded the same way and reported
// with 13: a damaged file never stands under its name looking restored.
// Named streams are written onto the temporary file before the rename; one
// that fails is removed and reported, and does not keep its file from
// being restored. A named stream whose main stream was
// not restored in this run goes onto the existing file, never through a
// symbolic link.
//
// Times are set once the data is written (writing would change them).
// Verify-only items are decoded and checked without any output.

#include <cstdint>
#include <optional>
#include <string>

#include "kiln/qva/qva_stage.h"
#include "kiln/qva/unpack/qva_unpack_item.h"
#include "platform/base/stream.h"

namespace kiln::qva::unpack {

// The file whose main stream is being or was restored, before its rename.
struct QvaPendingFile {
  std::uint64_t file_number = 0;
  std::string final_path;
  std::string temporary_path;
  bool main_complete = false;
  bool replace_existing = true;
};

// The stream being written.
struct QvaOpenStream {
  std::uint64_t stream_number = 0;
  bool main = false;
  bool failed = false;
  bool complete = false;
  std::uint32_t crc32 = 0;
  std::uint64_t produced = 0;
  plat::ComPtr<plat::IStream> output;
  std::string target_path;  // the file a named stream was created on
  std::string name;
};

class QvaWriter : public QvaStage<QvaStreamQueueItem> {
 public:
  ~QvaWriter() override;
  // Removes the temporary file of an entry left unfinished by a stop.
  void Cleanup() override;

 protected:
  plat::DWORD Process(Item* item) override;

 private:
  plat::DWORD BeginStream(const Item& item);
  plat::DWORD CreateTemporaryFile(const Item& item);
  plat::DWORD CreateNamedOutput(const Item& item);
  plat::DWORD Consume(const Item& item);
  plat::DWORD EndStream(const Item& item);
  plat::DWORD EndEntry(const Item& item);
  void AbandonStream();
  void DiscardFile();

  std::optional<QvaPendingFile> file_;
  std::optional<QvaOpenStream> stream_;
  std::uint32_t temporary_serial_ = 0;
};

}  // namespace kiln::qva::unpack
