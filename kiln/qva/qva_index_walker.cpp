#include "kiln/qva/qva_index_walker.h"

#include <algorithm>
#include <cstring>

#include "platform/base/error.h"

namespace kiln::qva {
namespace {

constexpr std::size_t kWindowSize = 64 * 1024;


}  // namespace

QvaIndexWalker::QvaIndexWalker(const QvaArchiveSource& archive)
    : archive_(archive),
      position_(archive.IndexOffset()),
      end_(archive.IndexEnd()),
      entries_left_(archive.Trailer().file_count) {
  window_.reserve(kWindowSize);
}

bool QvaIndexWalker::NextEntry(QvaIndexEntry& entry) {
  QvaIndexStream skipped;
  while (streams_left_ > 0) {
    if (!NextStream(skipped)) return false;
  }
  if (entries_left_ == 0) return plat::FailWith(plat::ERROR_NO_MORE_FILES);
  std::uint8_t bytes[kRecordSize];
  if (!Take(bytes, sizeof bytes)) return false;
  if (!DecodeFileRecord(bytes, entry.record) || entry.record.name_length == 0 ||
      entry.record.stream_count == 0) {
    return plat::FailWith(plat::ERROR_INVALID_DATA);
  }
  if (!TakeName(entry.record.name_length, entry.name)) return false;
  --entries_left_;
  streams_left_ = entry.record.stream_count;
  expect_main_stream_ = true;
  return true;
}

bool QvaIndexWalker::NextStream(QvaIndexStream& stream) {
  if (streams_left_ == 0) return plat::FailWith(plat::ERROR_NO_MORE_FILES);
  std::uint8_t bytes[kRecordSize];
  if (!Take(bytes, sizeof bytes)) return false;
  if (!DecodeStreamRecord(bytes, stream.record) ||
      (stream.record.name_length == 0) != expect_main_stream_ ||
      !FollowsEarlierData(stream.record)) {
    return plat::FailWith(plat::ERROR_INVALID_DATA);
  }
  if (!TakeName(stream.record.name_length, stream.name)) return false;
  --streams_left_;
  expect_main_stream_ = false;
  return true;
}

// A stream's data (its marker and stored bytes) may not begin before the
// data of the streams before it has ended. A record whose data does not
// fit the data area is never read (that stream alone fails), so it neither
// breaks nor moves the order.
bool QvaIndexWalker::FollowsEarlierData(const QvaStreamRecord& record) {
  if (!IsStreamRecordSound(record, archive_.IndexOffset())) return true;
  if (record.data_offset < data_end_) return false;
  data_end_ = record.data_offset + kMarkerSize + StoredDataSize(record);
  return true;
}

bool QvaIndexWalker::TakeName(std::uint16_t length, std::string& name) {
  const std::uint64_t left = end_ - position_ + (window_.size() - window_next_);
  if (length > left) return plat::FailWith(plat::ERROR_INVALID_DATA);
  name.resize(length);
  return Take(name.data(), length);
}

bool QvaIndexWalker::Take(void* out, std::size_t length) {
  auto* to = static_cast<std::uint8_t*>(out);
  while (length > 0) {
    if (window_next_ == window_.size() && !Refill()) return false;
    const std::size_t piece = std::min(length, window_.size() - window_next_);
    std::memcpy(to, window_.data() + window_next_, piece);
    window_next_ += piece;
    to += piece;
    length -= piece;
  }
  return true;
}

// The next piece of the index; the index ending before a record does makes
// that record unsound.
bool QvaIndexWalker::Refill() {
  if (position_ >= end_) return plat::FailWith(plat::ERROR_INVALID_DATA);
  const auto size = static_cast<std::size_t>(std::min<std::uint64_t>(kWindowSize, end_ - position_));
  window_.resize(size);
  window_next_ = 0;
  if (!archive_.ReadAt(position_, window_.data(), size)) {
    window_.clear();
    return false;
  }
  position_ += size;
  return true;
}

}  // namespace kiln::qva
