#pragma once
// QvaArchiveOutput: the two files a QVA pack run writes -- the archive,
// which receives the data area as the writer stage produces it and finally
// the index and the trailer, and the temporary index file, which collects
// the index records meanwhile so that the index never has to fit in memory.
//
// The writer stage appends on its worker; the builder completes the archive
// on the caller's thread once the chain is idle, so the two never write at
// once. The first failed write is kept: from then on the archive is known to
// be incomplete, every later write is refused, and the builder reports the
// run as failed instead of closing a short archive as if it were whole.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "kiln/qva/qva_format.h"
#include "platform/base/stream.h"
#include "platform/security/security_attributes.h"

namespace kiln::qva::pack {

class QvaArchiveOutput {
 public:
  QvaArchiveOutput() = default;
  ~QvaArchiveOutput() { Close(false); }
  QvaArchiveOutput(const QvaArchiveOutput&) = delete;
  QvaArchiveOutput& operator=(const QvaArchiveOutput&) = delete;

  // Creates both files anew (no sharing); false with the last error, and
  // nothing left behind, when either cannot be created.
  bool Create(const std::string& archive_path, const std::string& index_path,
              const plat::security::SecurityAttributes* security);
  bool IsOpen() const { return static_cast<bool>(archive_); }

  // Appends to the data area / the index. False (and the failure kept) when
  // the write fails or an earlier one did.
  bool WriteData(const void* bytes, std::size_t length);
  bool AppendIndex(const void* bytes, std::size_t length);
  std::uint64_t DataEnd() const { return data_end_; }
  std::uint64_t IndexEnd() const { return index_end_; }
  // Cuts both back to earlier ends, taking out what was written since.
  bool TruncateTo(std::uint64_t data_end, std::uint64_t index_end);

  // The Win32 code of the first failed write; 0 while every write succeeded.
  plat::DWORD Failure() const { return failure_; }

  // Appends the index, copied through `buffer`, and the trailer (index
  // offset = the end of the data area), and flushes the archive to disk.
  // The archive is then complete.
  bool Complete(QvaTrailer trailer, std::uint8_t* buffer, std::size_t buffer_size);

  // Closes both files; deletes the archive when asked and the index always.
  void Close(bool delete_archive);

 private:
  bool Fail();
  bool FlushIndex();
  bool CopyIndexToArchive(std::uint8_t* buffer, std::size_t buffer_size);

  std::string archive_path_;
  std::string index_path_;
  plat::ComPtr<plat::IStream> archive_;
  plat::ComPtr<plat::IStream> index_;
  // Index records gather here and reach the file in blocks: one system
  // call per block instead of two per record.
  std::vector<std::uint8_t> index_block_;
  std::uint64_t data_end_ = 0;
  std::uint64_t index_end_ = 0;  // including the bytes still in the block
  std::atomic<plat::DWORD> failure_{0};
};

}  // namespace kiln::qva::pack
