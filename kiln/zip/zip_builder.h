#pragma once
// ZipBuilder: the first stage of the ZIP pipeline and the owner of the
// archive. It creates the archive and the temporary file that collects the
// central directory, reads every added file on the caller's thread in
// pieces of the deflater's buffer size and sends each entry down the chain
// (ZipDeflater, then ZipWriter), and at the end appends the central
// directory and the end records.
//
// Calling order: Open (creates both files, prepares and connects the
// three stages); Start; AddFile for every folder and file; Finish; Stop;
// Close (deleting the archive when the run failed).
//
// AddFile failures, each with the code as the thread's last error:
//  - the source could not be opened or read (2, 5, 32, a read error ...)
//    or changed while it was read (1006, source_stamp.h): the error list
//    gets an item with the source path and the archive holds nothing of
//    the file -- an entry whose read fails part way or whose file changed
//    is taken back (see zip_queue_item.h) rather than stored truncated or
//    mixed under a CRC of what was read. ArchiveFailure() stays 0: skip the
//    file, go on.
//  - the archive itself failed (a write or compression error below, a stop):
//    the archive and the temporary file are deleted at once and
//    ArchiveFailure() (or the code 1235 of the stop) tells why. The run
//    cannot go on.
// Finish never completes an archive after a failure below it: it deletes
// it instead, so a short archive is never left looking finished.

#include <atomic>
#include <cstdint>
#include <string>
#include <unordered_set>

#include "kiln/zip/zip_deflater.h"
#include "kiln/zip/zip_queue_item.h"
#include "kiln/zip/zip_writer.h"
#include "platform/fs/file.h"
#include "platform/security/security_attributes.h"

namespace kiln::zip::pack {

// Format variants, fixed when the builder is made. The backup jobs use the
// defaults.
struct ZipSettings {
  bool utf8_names = false;  // names in UTF-8 with flag 0x0800, not in the ANSI code page
  bool compress = true;     // deflate (method 8); off: every entry is stored (method 0)
};

class ZipBuilder : public ZipFilter {
 public:
  // Pools, buffer size x count: the builder's own pool copies the central
  // directory at the end; the deflater's holds the file data read, the
  // writer's the compressed data. 16 MiB each: the deflater keeps blocks of
  // its own in flight besides (see zip_deflater.h) and empties its queue as
  // fast as it fills; the writer writes 16 KiB at a time.
  static constexpr std::uint64_t kBuilderBufferSize = 64 << 10;
  static constexpr std::uint64_t kBuilderBufferCount = 512;
  static constexpr std::uint64_t kDeflaterBufferSize = 32 << 10;
  static constexpr std::uint64_t kDeflaterBufferCount = 512;
  static constexpr std::uint64_t kWriterBufferSize = 16 << 10;
  static constexpr std::uint64_t kWriterBufferCount = 1024;

  ZipBuilder(ZipDeflater& deflater, ZipWriter& writer, ZipSettings settings = {});
  // Closes what is still open; an archive that was not finished is deleted.
  ~ZipBuilder() override;

  // Creates the archive (write, exclusive, replacing a file of that name)
  // and the temporary file (read/write, exclusive) with `security`, and
  // prepares and connects the chain. False with the last error set: 6 when
  // an archive is already open, else the system's code (nothing is left
  // behind then).
  bool Open(const std::string& archive_path, const std::string& temporary_path,
            const plat::security::SecurityAttributes* security);
  // Adds a file or a folder (a folder entry's stored name ends with "/").
  // `entry_name` is the name inside the archive, UTF-8; it is stored in the
  // ANSI code page unless UTF-8 names are set. A name that is not plain
  // ASCII also gets the Unicode Path extra field with its UTF-8 form, so
  // that readers which know the field restore the true name (one the code
  // page cannot hold, too) and others see the code page name as before.
  //
  // No two entries share a name: when the stored name (two names may fold
  // to one, "café" and "cafè" both to "caf?") or the UTF-8 name was taken
  // by an earlier entry, the entry is stored as "name~2.ext" (~3, ...) in
  // both forms, so every reader extracts every entry. A name with a "\"
  // in a part cannot be kept apart from the name with "/" there (readers on
  // Windows split at it): it is refused with 123.
  bool AddFile(const std::string& source_path, const std::string& entry_name);
  // A flag the owner's other threads set to cancel (null: none). AddFile
  // looks at it before each chunk of a file, so a cancel ends even a very
  // large entry within one chunk: the archive is then given up (1223).
  void SetCancelFlag(const std::atomic<bool>* cancel) { cancel_ = cancel; }
  // Waits until the chain has written every entry, then appends the central
  // directory and the end records and lets go of both files. On a failure
  // the archive is deleted instead (see above); Complete() tells which.
  void Finish() override;
  // Stops the chain if it still runs, cleans it up, lets go of both files,
  // deletes the archive when asked and always the temporary file.
  void Close(bool delete_archive);
  // Records `code` (and the item, owned from now on) in the error list; with
  // `abort` closes the archive and deletes it; sets the last error to `code`.
  void ReportFailure(plat::DWORD code, Item* item, bool abort);

  bool IsOpen() const { return static_cast<bool>(archive_); }
  // Finish wrote the end of the archive.
  bool Complete() const { return complete_; }
  // The first failure of the stages below (a write or compression error),
  // or 0.
  plat::DWORD ArchiveFailure() const;

 protected:
  // The builder's own worker runs but is sent no items.
  plat::DWORD Process(Item* item) override;
  // Reads the next piece of an open source, as plat::fs::ReadFile does.
  // Tests replace it to make a read fail part way.
  virtual bool ReadSource(plat::fs::FileHandle source, std::uint8_t* buffer, std::size_t size,
                          std::size_t* read);

 private:
  struct Source;

  bool OpenSource(const std::string& path, Source& source);
  Item NewEntry(const std::string& source_path, const Source& source, std::string stored_name,
                std::string name_extra);
  std::string StoredName(const std::string& entry_name) const;
  void NameEntry(const std::string& entry_name, bool folder, std::string& stored,
                 std::string& name_extra);
  bool PushHeader(const Item& entry);
  bool PushFolderEnd(const Item& entry);
  bool PushFileData(const Item& entry, const Source& opened);
  bool AbandonEntry(const Item& data, plat::DWORD code);
  bool PushOrAbort(Item* item);
  bool WriteEndOfArchive();
  bool Fail(plat::DWORD code, Item* item, bool abort);
  Item* PathItem(const std::string& source_path);

  ZipDeflater& deflater_;
  ZipWriter& writer_;
  const ZipSettings settings_;
  plat::ComPtr<plat::IStream> archive_;
  plat::ComPtr<plat::IStream> temporary_;
  std::string archive_path_;
  std::string temporary_path_;
  std::uint64_t entry_count_ = 0;  // the next entry's file index
  // The names of the entries so far, as stored and in UTF-8.
  std::unordered_set<std::string> stored_names_;
  std::unordered_set<std::string> utf8_names_;
  const std::atomic<bool>* cancel_ = nullptr;
  bool complete_ = false;
};

}  // namespace kiln::zip::pack
