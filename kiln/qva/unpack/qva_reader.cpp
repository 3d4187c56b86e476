#include "kiln/qva/unpack/qva_reader.h"

#include <algorithm>

#include "kiln/crypto/blowfish.h"
#include "kiln/qva/entry_name.h"
#include "platform/fs/file_info.h"
#include "platform/fs/file_operations.h"

namespace kiln::qva::unpack {
bool QvaReader::OpenArchive(const std::string& archive_path,
                            const plat::security::SecurityAttributes* security,
                            std::string_view password) {
  if (!archive_.Open(archive_path)) return false;
  if (!archive_.CheckPassword(password)) {
    plat::LastErrorKeeper keep;
    archive_.Close();
    return false;
  }
  archive_path_ = archive_path;
  password_ = password;
  security_.reset();
  if (security) security_ = *security;
  stream_counter_ = 0;
  return true;
}

bool QvaReader::Verify(ExtractCallback callback, void* context) {
  return WalkIndex({callback, context, true, true});
}

bool QvaReader::Extract(const std::string& folder, ExtractCallback callback, void* context,
                        bool include_streams) {
  if (archive_.IsOpen() && !destination_.Reset(folder, security_ ? &*security_ : nullptr)) {
    return false;
  }
  made_folders_.clear();
  return WalkIndex({callback, context, include_streams, false});
}

bool QvaReader::WalkIndex(const WalkRules& rules) {
  if (!rules.callback) return plat::FailWith(plat::ERROR_INVALID_PARAMETER);
  if (!archive_.IsOpen() || !IsRunning() || !Pool().HasRegion()) {
    return plat::FailWith(plat::ERROR_INVALID_HANDLE);
  }
  QvaIndexWalker index(archive_);
  QvaIndexEntry entry;
  for (std::uint64_t number = 0; number < FileCount(); ++number) {
    if (!index.NextEntry(entry)) return false;
    switch (OfferEntry(index, entry, number, rules)) {
      case Walk::Next: break;
      case Walk::Ended: return true;
      case Walk::Failed: return false;
    }
  }
  return true;
}

// Offers the entry's streams one by one and queues what the callback
// accepts. A file's only stream ends the entry itself; after any other
// queued stream the file gets an entry-end item, also when the callback
// ends the walk part way through the file.
QvaReader::Walk QvaReader::OfferEntry(QvaIndexWalker& index, const QvaIndexEntry& entry,
                                      std::uint64_t number, const WalkRules& rules) {
  const bool folder = entry.record.IsFolder();
  std::optional<plat::DWORD> path_error;  // set once the path was looked at
  std::string path;
  bool needs_entry_end = false;  // a stream was queued that does not end the entry itself
  bool ended = false;
  QvaIndexStream stream;
  for (std::uint32_t s = 0; s < entry.record.stream_count && !ended; ++s) {
    if (!index.NextStream(stream)) return Walk::Failed;
    if (s > 0 && !rules.include_streams) continue;
    // Nothing to check in a folder when only verifying.
    if (folder && rules.verify_only) continue;
    Item* item = NewItem(entry, stream, number, rules);
    bool proceed = true;
    bool wait = false;
    ended = !rules.callback(this, item->relative_name, number, FileCount(), entry.record,
                            stream.record, rules.context, &proceed, &wait);
    if (ended || !proceed) {
      DestroyItem(item);
      continue;
    }
    if (!path_error) {
      path_error = PathFor(entry, rules, path);
      // An entry that cannot be restored is reported once, with the first
      // stream asked for.
      if (*path_error != 0) {
        ReportError(*path_error, item);
        continue;
      }
    }
    if (*path_error != 0) {
      DestroyItem(item);
      continue;
    }
    item->destination_path = path;
    // A folder this extraction makes gets its archived times at the end.
    if (folder && !rules.verify_only &&
        plat::fs::GetFileAttributes(path) == plat::fs::INVALID_FILE_ATTRIBUTES) {
      made_folders_.emplace_back(path, entry.record);
    }
    item->only_stream = !folder && !rules.verify_only &&
                        (entry.record.stream_count == 1 || !rules.include_streams);
    needs_entry_end |= !folder && !rules.verify_only && !item->only_stream;
    if (!Queue(item)) return Walk::Failed;
    if (wait) WaitIdle(true, stream::kNoTimeLimit);
  }
  if (needs_entry_end) {
    Item* end = CreateItem();
    end->file_number = number;
    end->entry_end = true;
    if (!Queue(end)) return Walk::Failed;
  }
  return ended ? Walk::Ended : Walk::Next;
}

// 0 and the destination path, or why the entry cannot be restored.
plat::DWORD QvaReader::PathFor(const QvaIndexEntry& entry, const WalkRules& rules,
                               std::string& path) {
  std::vector<std::string_view> parts;
  if (!SplitEntryName(entry.name, parts)) return plat::ERROR_INVALID_DATA;
  if (rules.verify_only) return 0;
  if (!destination_.Prepare(parts, entry.record.IsFolder(), path)) return plat::GetLastError();
  // Checked here so that nothing is decoded for nothing; the writer's
  // rename checks again.
  if (!replace_existing_ && !entry.record.IsFolder() &&
      plat::fs::GetFileAttributes(path) != plat::fs::INVALID_FILE_ATTRIBUTES) {
    return plat::ERROR_ALREADY_EXISTS;
  }
  return 0;
}

QvaReader::Item* QvaReader::NewItem(const QvaIndexEntry& entry, const QvaIndexStream& stream,
                                    std::uint64_t number, const WalkRules& rules) {
  Item* item = CreateItem();
  item->password = password_;
  item->archive_path = archive_path_;
  item->stream_name = stream.name;
  item->relative_name = entry.name + stream.name;
  item->security = security_ ? &*security_ : nullptr;
  item->stream_number = stream_counter_++;
  item->file_number = number;
  item->file_record = entry.record;
  item->stream_record = stream.record;
  item->verify_only = rules.verify_only;
  item->replace_existing = replace_existing_;
  return item;
}

// Queues with a buffer of this stage's own pool as a ticket, which the
// worker gives back when the item is done; false (1235) when stopped.
bool QvaReader::Queue(Item* item) {
  PooledBuffer ticket = WaitForBuffer(Pool());
  if (!ticket) {
    DestroyItem(item);
    return plat::FailWith(plat::ERROR_REQUEST_ABORTED);
  }
  item->buffer = ticket.Release();
  return Push(item) || plat::FailWith(plat::ERROR_REQUEST_ABORTED);
}

plat::DWORD QvaReader::Process(Item* item) {
  if (item->entry_end) return ForwardCopy(*item);
  if (item->file_record.IsFolder()) return CreateFolder(*item);
  return ReadStream(*item);
}

void QvaReader::Finish() {
  QvaStage::Finish();
  for (const auto& [path, record] : made_folders_) {
    plat::fs::SetFileTime(path, &record.creation_time, &record.last_access_time,
                          &record.last_write_time);
  }
  made_folders_.clear();
}

// A folder already there counts as made; a file of that name does not.
plat::DWORD QvaReader::CreateFolder(const Item& item) {
  if (plat::fs::CreateDirectory(item.destination_path, item.security)) return 0;
  if (plat::GetLastError() != plat::ERROR_ALREADY_EXISTS) return plat::GetLastError();
  return plat::fs::PathIsDirectory(item.destination_path) ? 0 : plat::ERROR_DIRECTORY;
}

// Checks the stream's record and data marker, then sends its stored data
// on in chunks of whole cipher blocks. A read that comes up short (the
// archive was cut) fails the stream here; the stages after it never see its
// last chunk, so the writer removes what it had begun.
plat::DWORD QvaReader::ReadStream(const Item& item) {
  const QvaStreamRecord& record = item.stream_record;
  if (!IsStreamRecordSound(record, archive_.IndexOffset())) return plat::ERROR_INVALID_DATA;
  std::uint8_t marker[kMarkerSize];
  if (!archive_.ReadAt(record.data_offset, marker, sizeof marker)) return plat::GetLastError();
  if (!IsMarker(marker, kDataMarkerMagic)) return plat::ERROR_INVALID_DATA;
  const auto flags = [&record](Item& chunk) {
    chunk.no_decrypt = !record.IsEncrypted();
    chunk.no_inflate = !record.IsCompressed();
  };
  std::uint64_t offset = record.data_offset + kMarkerSize;
  std::uint64_t remaining = StoredDataSize(record);
  bool first = true;
  do {
    PooledBuffer out = AcquireOutputBuffer();
    if (!out) return plat::ERROR_REQUEST_ABORTED;
    const std::uint64_t capacity = out.size() - out.size() % kBlowfishBlockSize;
    if (capacity == 0) return plat::ERROR_INVALID_PARAMETER;
    const auto length = static_cast<std::size_t>(std::min(remaining, capacity));
    if (!archive_.ReadAt(offset, out.data(), length)) return plat::GetLastError();
    offset += length;
    remaining -= length;
    PushChunk(item, std::move(out), length, std::exchange(first, false), remaining == 0, flags);
  } while (remaining > 0);
  return 0;
}

}  // namespace kiln::qva::unpack
