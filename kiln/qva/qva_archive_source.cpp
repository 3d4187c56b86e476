#include "kiln/qva/qva_archive_source.h"

#include "platform/base/error.h"

namespace kiln::qva {
namespace {

// The counts each need a 48-byte record per entry or stream in the index.
bool TrailerFits(const QvaTrailer& trailer, std::uint64_t index_end) {
  if (trailer.version != kFormatVersion || trailer.index_offset > index_end) return false;
  const std::uint64_t records = (index_end - trailer.index_offset) / kRecordSize;
  return trailer.file_count <= records && trailer.stream_count <= records;
}

}  // namespace

bool QvaArchiveSource::Open(const std::string& path) {
  file_.Reset(plat::fs::CreateFile(path, plat::fs::Access::Read, plat::fs::Share::Read, nullptr,
                                   plat::fs::Disposition::OpenExisting,
                                   plat::fs::FILE_FLAG_SEQUENTIAL_SCAN));
  if (!file_.Valid()) return false;
  TrailerBytes bytes{};
  const plat::Result<std::uint64_t> size = plat::fs::FileSize(file_.Get());
  if (size) size_ = *size;
  const bool sound = size && size_ >= kTrailerSize &&
                     ReadAt(size_ - kTrailerSize, bytes.data(), bytes.size()) &&
                     DecodeTrailer(bytes.data(), trailer_) && TrailerFits(trailer_, IndexEnd());
  if (sound) return true;
  file_.Reset();
  return plat::FailWith(plat::ERROR_INVALID_DATA);
}

bool QvaArchiveSource::CheckPassword(std::string_view password) const {
  return trailer_.password_check == PasswordCheck(password) ||
         plat::FailWith(plat::ERROR_WRONG_PASSWORD_QVA);
}

bool QvaArchiveSource::ReadAt(std::uint64_t offset, void* buffer, std::size_t length) const {
  std::size_t got = 0;
  if (!plat::fs::ReadFileAt(file_.Get(), buffer, length, offset, &got)) return false;
  return got == length || plat::FailWith(plat::ERROR_HANDLE_EOF);
}

}  // namespace kiln::qva
