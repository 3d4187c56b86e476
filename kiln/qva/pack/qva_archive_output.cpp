#include "kiln/qva/pack/qva_archive_output.h"

#include <algorithm>
#include <cstring>

#include "kiln/stream/file_handle_stream.h"
#include "kiln/stream/stream_io.h"
#include "platform/fs/file.h"
#include "platform/fs/file_operations.h"

namespace kiln::qva::pack {
namespace {

using plat::fs::Access;
using plat::fs::Disposition;
using plat::fs::Share;

constexpr std::size_t kIndexBlockSize = 64 * 1024;

plat::ComPtr<plat::IStream> CreateStream(const std::string& path, Access access,
                                         const plat::security::SecurityAttributes* security) {
  return HandleStream(
      plat::fs::CreateFile(path, access, Share::None, security, Disposition::CreateAlways));
}

bool CutAt(plat::IStream* stream, std::uint64_t size) {
  return plat::SUCCEEDED(stream->SetSize(size)) &&
         plat::SUCCEEDED(stream->Seek(static_cast<std::int64_t>(size), plat::STREAM_SEEK_SET,
                                      nullptr));
}

}  // namespace

bool QvaArchiveOutput::Create(const std::string& archive_path, const std::string& index_path,
                              const plat::security::SecurityAttributes* security) {
  Close(false);
  archive_ = CreateStream(archive_path, Access::Write, security);
  if (!archive_) return false;
  archive_path_ = archive_path;
  index_ = CreateStream(index_path, Access::ReadWrite, security);
  if (!index_) {
    plat::LastErrorKeeper keep;
    Close(true);
    return false;
  }
  index_path_ = index_path;
  index_block_.reserve(kIndexBlockSize);
  data_end_ = 0;
  index_end_ = 0;
  failure_ = 0;
  return true;
}

bool QvaArchiveOutput::Fail() {
  plat::DWORD expected = 0;
  failure_.compare_exchange_strong(expected, plat::LastErrorOr(plat::ERROR_WRITE_FAULT));
  return false;
}

bool QvaArchiveOutput::WriteData(const void* bytes, std::size_t length) {
  if (failure_ != 0) return false;
  if (!WriteStream(*archive_.Get(), bytes, length)) return Fail();
  data_end_ += length;
  return true;
}

bool QvaArchiveOutput::AppendIndex(const void* bytes, std::size_t length) {
  if (failure_ != 0) return false;
  if (index_block_.size() + length > kIndexBlockSize && !FlushIndex()) return false;
  const auto* from = static_cast<const std::uint8_t*>(bytes);
  if (length >= kIndexBlockSize) {
    if (!WriteStream(*index_.Get(), from, length)) return Fail();
  } else {
    index_block_.insert(index_block_.end(), from, from + length);
  }
  index_end_ += length;
  return true;
}

bool QvaArchiveOutput::FlushIndex() {
  if (index_block_.empty()) return true;
  if (!WriteStream(*index_.Get(), index_block_.data(), index_block_.size())) return Fail();
  index_block_.clear();
  return true;
}

bool QvaArchiveOutput::TruncateTo(std::uint64_t data_end, std::uint64_t index_end) {
  if (failure_ != 0) return false;
  if (!FlushIndex()) return false;
  if (!CutAt(archive_.Get(), data_end) || !CutAt(index_.Get(), index_end)) return Fail();
  data_end_ = data_end;
  index_end_ = index_end;
  return true;
}

bool QvaArchiveOutput::CopyIndexToArchive(std::uint8_t* buffer, std::size_t buffer_size) {
  if (plat::FAILED(index_->Seek(0, plat::STREAM_SEEK_SET, nullptr))) return Fail();
  for (std::uint64_t left = index_end_; left > 0;) {
    const auto want = static_cast<std::uint32_t>(std::min<std::uint64_t>(left, buffer_size));
    std::uint32_t got = 0;
    if (plat::FAILED(index_->Read(buffer, want, &got))) return Fail();
    if (got != want) {
      plat::SetLastError(plat::ERROR_HANDLE_EOF);
      return Fail();
    }
    if (!WriteData(buffer, got)) return false;
    left -= got;
  }
  return true;
}

bool QvaArchiveOutput::Complete(QvaTrailer trailer, std::uint8_t* buffer,
                                std::size_t buffer_size) {
  if (failure_ != 0 || !FlushIndex()) return false;
  trailer.index_offset = data_end_;
  if (!CopyIndexToArchive(buffer, buffer_size)) return false;
  const TrailerBytes bytes = EncodeTrailer(trailer);
  if (!WriteData(bytes.data(), bytes.size())) return false;
  // A backup that the system fails to put on disk later must not pass for
  // complete: the data goes out now, while a failure can still fail the run.
  return CommitStream(*archive_.Get()) || Fail();
}

void QvaArchiveOutput::Close(bool delete_archive) {
  plat::LastErrorKeeper keep;
  archive_.Reset();
  index_.Reset();
  index_block_.clear();
  if (delete_archive && !archive_path_.empty()) plat::fs::DeleteFile(archive_path_);
  if (!index_path_.empty()) plat::fs::DeleteFile(index_path_);
  archive_path_.clear();
  index_path_.clear();
}

}  // namespace kiln::qva::pack
