#pragma once
// QvaBuilder: the first stage of the QVA pack pipeline and the owner of the
// archive. AddFile runs on the caller's thread: it opens a file's streams,
// reads them in chunks into buffers of the deflater's pool and pushes the
// chunks down the chain; Finish appends the index and the trailer once the
// chain is idle.
//
//   builder.Open(archive, archive + ".temp", security, password);
//   (prepare and connect deflater, encryptor, writer; QvaPacker does this)
//   builder.Start();
//   builder.AddFile(source, "folder/name", include_streams);   per entry
//   builder.Finish();  builder.Stop();  builder.Close(!builder.IsComplete());
//
// An entry is all or nothing. Every stream of a file is opened before any
// byte is pushed, so a stream that cannot be opened adds nothing. A read
// that fails part way through, or a file that changed while its streams
// were read (1006, source_stamp.h), pushes a rollback item, which makes the
// writer cut the archive and the index back to where the entry began --
// even when the entry's last chunk went before: the archive stays valid
// for every reader and never holds a truncated or mixed file under a CRC
// that matches what was read. Either way AddFile reports the entry in the
// error list with the system's code and returns false with that code as
// the last error, so the caller lists the file as skipped.
//
// Failures that end the run -- a stop, a failed write to the archive or the
// index, a missing argument -- go through ReportFailure with abort: the
// chain stops and the archive and the temporary file are deleted.

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kiln/qva/pack/qva_archive_output.h"
#include "kiln/qva/pack/qva_pack_item.h"
#include "kiln/qva/qva_stage.h"
#include "kiln/stream/source_stamp.h"
#include "platform/base/stream.h"
#include "platform/security/security_attributes.h"

namespace kiln::qva::pack {

// One opened stream of an entry: "" for the main stream, else ":name:$DATA".
struct QvaSourceStream {
  std::string name;
  plat::ComPtr<plat::IStream> stream;
};

// An entry whose streams are already open. A folder has none.
struct QvaSourceEntry {
  std::string source_path;
  std::string entry_name;  // the caller's relative name, "/" between parts
  plat::DWORD attributes = 0;
  plat::FILETIME creation_time = 0;
  plat::FILETIME last_access_time = 0;
  plat::FILETIME last_write_time = 0;
  std::vector<QvaSourceStream> streams;
  // The file under the main stream and its stamp, when AddFile opened it:
  // looked at again once every stream has been read (source_stamp.h).
  plat::fs::FileHandle main_file = plat::fs::INVALID_HANDLE_VALUE;
  SourceStamp stamp;
};

class QvaBuilder : public QvaStage<QvaStreamQueueItem> {
 public:
  ~QvaBuilder() override;

  // Creates the archive and the temporary index file and prepares the
  // builder's own pool (4 KiB x 1024, used to copy the index). An empty
  // password means none. 6 when already open; a creation failure aborts.
  bool Open(const std::string& archive_path, const std::string& temporary_path,
            const plat::security::SecurityAttributes* security, std::string_view password);

  // Adds a file with its main stream (and its named streams when asked) or
  // a folder. False with the last error set; see the head comment.
  bool AddFile(const std::string& source_path, const std::string& entry_name,
               bool include_streams);
  // A flag the owner's other threads set to cancel (null: none). AddFile
  // looks at it before each chunk of a stream, so a cancel ends even a very
  // large entry within one chunk; the entry is then rolled back (1223).
  void SetCancelFlag(const std::atomic<bool>* cancel) { cancel_ = cancel; }
  // Adds an entry from streams the caller opened; AddFile ends here.
  bool AddEntry(const QvaSourceEntry& entry);

  // Waits until the chain is idle and completes the archive with the index
  // and the trailer. A second call does nothing.
  void Finish() override;
  // False once a failure that ends the run has deleted the archive.
  bool IsOpen() const { return archive_.IsOpen(); }
  // Whether Finish completed the archive: only then may it be kept.
  bool IsComplete() const { return complete_; }
  // 0 for a complete archive; otherwise the code of what kept it from
  // being complete (a failed write, a failed stage, a stop, an aborted
  // run), or 6 when Finish has not run.
  plat::DWORD FinishError() const;

  // Stops and cleans up the chain, closes both files, deletes the archive
  // when asked and the temporary file always.
  void Close(bool delete_archive);

  // Records the failure in the error list; with abort, stops the chain and
  // deletes the archive. Sets the thread's last error to `code` either way.
  void ReportFailure(plat::DWORD code, Item* item, bool abort);

  std::uint64_t FileCount() const { return file_count_; }
  std::uint64_t StreamCount() const { return stream_total_; }

 protected:
  // The builder is fed through AddFile only.
  plat::DWORD Process(Item*) override { return plat::ERROR_INVALID_FUNCTION; }

 private:
  Item Descriptor(const QvaSourceEntry& entry, const std::string& stored_name);
  bool CheckName(const QvaSourceEntry& entry, std::string& stored_name);
  plat::DWORD PushFolder(const Item& descriptor);
  plat::DWORD PushStream(Item descriptor, const QvaSourceStream& source, bool& pushed);
  void PushRollback(const Item& descriptor);
  bool EndEntryEarly(plat::DWORD code, const QvaSourceEntry& entry, const std::string& stream);
  plat::DWORD FirstChainError();
  plat::DWORD CompleteArchive();

  QvaArchiveOutput archive_;
  std::string archive_path_;
  std::string password_;
  std::uint64_t stream_counter_ = 0;  // running stream numbers, rolled-back entries included
  std::uint64_t file_count_ = 0;      // entries in the archive
  std::uint64_t stream_total_ = 0;    // stream records in the archive
  bool finished_ = false;  // Finish ran
  bool complete_ = false;  // and completed the archive
  plat::DWORD failure_ = 0;
  const std::atomic<bool>* cancel_ = nullptr;
};

}  // namespace kiln::qva::pack
