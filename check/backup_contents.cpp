/*
 * Builds an index of what a task's newest backup holds and compares each selected source file
 * against it. MakeBackupContents picks a subclass by task type: a folder tree walked recursively,
 * a ZIP archive's entry list, or a QVA archive's index. Each subclass fills the shared map through
 * Hold during Open. Compare then looks a source up by the subclass's KeyOf, marks the entry
 * claimed, checks size and stamp, and only then calls the subclass's CompareData. Open must run
 * before any Compare, and Unclaimed gives the full answer only after every selected file has been
 * compared.
 */
#include "check/backup_contents.h"

#include <algorithm>
#include <map>

#include "check/content_compare.h"
#include "folder/fs_helpers.h"
#include "folder/mirror_paths.h"
#include "kiln/qva/entry_name.h"
#include "kiln/qva/qva_archive_source.h"
#include "kiln/qva/qva_index_walker.h"
#include "kiln/qva/unpack/qva_unpacker.h"
#include "kiln/qve/qve_codec.h"
#include "kiln/zip/dos_date_time.h"
#include "kiln/zip/zip_reader.h"
#include "platform/base/error.h"
#include "platform/fs/file_operations.h"
#include "platform/fs/folder_enumerator.h"
#include "platform/fs/unique_file.h"
#include "platform/text/path_text.h"
#include "tasks/password.h"

namespace check {

// The checks stop at the first difference, in a fixed order: missing, then size (skipped where the
// stored size is not the plain size), then stamp, then content.
Verdict BackupContents::Compare(const SelectedFile& file, bool compare_data) {
  const std::string key = KeyOf(file);
  const auto found = held_.find(key);
  if (found == held_.end()) return {Verdict::Missing, {}};
  Held& held = found->second;
  // The entry is claimed before the size and time checks, so a file found with a wrong size or
  // time is still not listed by Unclaimed.
  held.claimed = true;
  if (held.size_known && held.size != file.size) return {Verdict::SizeDiffers, {}};
  // Both sides are in the subclass's stamp form, so for a ZIP archive the source's time is first
  // cut to the two-second DOS form.
  if (held.stamp != StampOf(file)) return {Verdict::TimeDiffers, {}};
  // A default Verdict is Same; file content is read only when the caller asks for it.
  return compare_data ? CompareData(file, key, held) : Verdict{};
}

std::vector<std::string> BackupContents::Unclaimed() const {
  std::vector<std::string> names;
  for (const auto& [key, held] : held_)
    if (!held.claimed) names.push_back(held.name);
  // held_ is an unordered_map with no set iteration order, so the shown names are sorted to give a
  // stable list.
  std::sort(names.begin(), names.end());
  return names;
}

namespace {

using plat::JoinPath;

std::string SystemError(const std::string& what, const plat::Error& error) {
  return what + ": " + plat::ErrorMessage(error);
}

// Types 1 and 2: a folder tree of copies, QVE files or GZIP files, read
// in place (QVE files decoded into the run folder first).
class FolderBackup final : public BackupContents {
 public:
  // suffix_ depends on the task's encryption setting; when it is empty, stored files are plain
  // copies and their sizes count as plain sizes.
  FolderBackup(const tasks::BackupTask& task, std::string top, std::string run_folder)
      : task_(task), top_(std::move(top)), run_folder_(std::move(run_folder)),
        suffix_(folderjob::EncodedFileSuffix(task.Encryption)) {}

  bool Open(std::string& error) override {
    // Only a missing top folder fails Open; a subfolder that cannot be enumerated is skipped in
    // HoldFolder, so its files later show as Missing.
    if (!plat::fs::PathIsDirectory(top_)) {
      error = "no backup at " + top_;
      return false;
    }
    HoldFolder(top_, {});
    return true;
  }

 private:
  // `shown` is the name below the top joined with '/', e.g. top/a/b.txt is shown as "a/b.txt". The
  // files of a folder are held first and its subfolders are walked after its enumeration ends.
  void HoldFolder(const std::string& folder, const std::string& shown) {
    plat::fs::FolderEnumerator entries;
    if (!entries.Open(folder)) return;
    plat::fs::FileEntry entry;
    std::vector<std::pair<std::string, std::string>> folders;
    while (entries.Next(entry)) {
      const std::string path = JoinPath(folder, entry.name);
      const std::string name = shown.empty() ? entry.name : shown + "/" + entry.name;
      if (entry.attributes & plat::fs::FILE_ATTRIBUTE_DIRECTORY) {
        // Reparse-point folders are neither held nor walked, so the walk does not follow a link
        // out of the tree or round in a loop.
        if (!(entry.attributes & plat::fs::FILE_ATTRIBUTE_REPARSE_POINT)) folders.emplace_back(path, name);
        continue;
      }
      Held held;
      held.name = name;
      held.size = entry.size;
      held.size_known = suffix_.empty();  // an encoded file's own size says nothing
      held.stamp = static_cast<std::uint64_t>(entry.last_write_time);
      // Keyed by the full path on disk, the same form KeyOf builds, so a source matches only the
      // exact place a run writes its copy.
      Hold(path, std::move(held));
    }
    for (const auto& [path, name] : folders) HoldFolder(path, name);
  }

  // A mirror task writes into one fixed base folder and a generation task into the last
  // generation's folder; this is the same choice MakeBackupContents makes for top_.
  std::string KeyOf(const SelectedFile& file) const override {
    const std::string output =
        task_.Type == tasks::Mirror
            ? folderjob::OutputPath(task_.Destination, folderjob::BaseFolder(task_.Name, false, {}),
                                    file.folder_name, file.path)
            : folderjob::PreviousPath(task_.Destination, task_.Name, task_.LastGeneration,
                                      file.folder_name, file.path);
    // Encoded files carry the suffix on disk, so the key must carry it too, or no encoded file
    // would be found.
    return output + std::string(suffix_);
  }

  // Copies, QVE files and GZIP files all carry their source's last-write time.
  std::uint64_t StampOf(const SelectedFile& file) const override {
    return static_cast<std::uint64_t>(file.last_write);
  }

  Verdict CompareData(const SelectedFile& file, const std::string& key, const Held&) override {
    switch (task_.Encryption) {
      // QVE files must be decoded before comparing; GZIP files are inflated as a stream; any other
      // setting is a plain copy.
      case tasks::QveEncrypted: return CompareQve(file.source_path, key);
      case tasks::GzipCompressed: return CompareGzip(file.source_path, key);
      default: return CompareFileContents(file.source_path, key);
    }
  }

  // Decodes the QVE file into a new unique file in the run folder, compares the source with that
  // plain file, then deletes it.
  Verdict CompareQve(const std::string& source, const std::string& qve) {
    // Created at the first QVE file and reused for every later file of this check.
    if (!codec_) codec_ = std::make_unique<kiln::QveCodec>();
    const std::string key = tasks::UnscramblePassword(task_.Password);
    const std::string decoded = plat::CreateUniqueFile(run_folder_, "check-");
    if (decoded.empty()) return {Verdict::Unreadable, SystemError("run folder", plat::LastError())};
    // A digest mismatch gets its own message; any other failure is reported with the last system
    // error.
    const int result = codec_->DecodeFile(qve, decoded, reinterpret_cast<const std::uint8_t*>(key.data()),
                                          key.size());
    Verdict verdict;
    if (result == kiln::kQveSuccess) {
      verdict = CompareFileContents(source, decoded);
    } else if (result == kiln::kQveDigestMismatch) {
      verdict = {Verdict::Unreadable, "the digest does not match (a wrong password, or a damaged file)"};
    } else {
      verdict = {Verdict::Unreadable, SystemError("backup", plat::LastError())};
    }
    // Runs on every path once the unique file exists, so a failed decode leaves no file behind in
    // the run folder.
    plat::fs::DeleteFile(decoded);
    return verdict;
  }

  // Inflates the whole .gz file, from offset 0 to its size, as one GZIP member straight into the
  // comparing sink, without writing a plain copy.
  static Verdict CompareGzip(const std::string& source, const std::string& gz) {
    plat::fs::ScopedHandle file(plat::fs::CreateFile(gz, plat::fs::Access::Read, plat::fs::Share::Read,
                                                     nullptr, plat::fs::Disposition::OpenExisting,
                                                     plat::fs::FILE_FLAG_SEQUENTIAL_SCAN));
    if (!file.Valid()) return {Verdict::Unreadable, SystemError("backup", plat::LastError())};
    const plat::Result<std::uint64_t> size = plat::fs::FileSize(file.Get());
    if (!size) return {Verdict::Unreadable, SystemError("backup", size.error())};
    // The lambda holds `file` by reference; CompareWithReader calls it before returning, while the
    // handle is still open.
    return CompareWithReader(source, [&](const kiln::PlainSink& sink) {
      return kiln::InflateRegion(file.Get(), 0, *size, kiln::InflateFormat::GzipMember, sink).status;
    });
  }

  const tasks::BackupTask& task_;
  const std::string top_;
  const std::string run_folder_;
  const std::string_view suffix_;
  std::unique_ptr<kiln::QveCodec> codec_;  // made at the first QVE file
};

// Type 4: the entries of the archive, inflated and CRC-checked.
class ZipBackup final : public BackupContents {
 public:
  explicit ZipBackup(std::string archive) : archive_(std::move(archive)) {}

  // zip_ stays open after Open, because CompareData reads entries from it later.
  bool Open(std::string& error) override {
    if (!zip_.Open(archive_)) {
      error = SystemError(archive_, plat::LastError());
      return false;
    }
    const std::vector<kiln::zip::ZipEntry>& entries = zip_.Entries();
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (entries[i].IsFolder()) continue;
      Held held;
      held.name = entries[i].name;
      held.size = entries[i].uncompressed_size;
      held.stamp = Stamp(entries[i].dos_date, entries[i].dos_time);
      // The position in zip_.Entries() is kept, so CompareData reaches the entry without a search
      // by name.
      held.index = i;
      Hold(entries[i].name, std::move(held));
    }
    return true;
  }

 private:
  static std::uint64_t Stamp(std::uint16_t date, std::uint16_t time) {
    // Date in the high 16 bits, time in the low 16: date 0x5A21 and time 0x6000 give 0x5A216000.
    // Equal pairs always give equal values.
    return static_cast<std::uint64_t>(date) << 16 | time;
  }

  std::string KeyOf(const SelectedFile& file) const override {
    return folderjob::ArchiveEntryName(file.folder_name, file.path);
  }

  // ZIP keeps local time to two seconds.
  std::uint64_t StampOf(const SelectedFile& file) const override {
    // Converted to a DOS date/time pair, so the source loses the same precision the entry's stamp
    // already has before the values are compared.
    const kiln::zip::pack::DosDateTime stamp = kiln::zip::pack::ToDosDateTime(file.last_write);
    return Stamp(stamp.date, stamp.time);
  }

  Verdict CompareData(const SelectedFile& file, const std::string&, const Held& held) override {
    // held.index was set in Open from this same entry list.
    const kiln::zip::ZipEntry& entry = zip_.Entries()[held.index];
    return CompareWithReader(file.source_path,
                             [&](const kiln::PlainSink& sink) { return zip_.ReadEntry(entry, sink); });
  }

  const std::string archive_;
  kiln::zip::ZipReader zip_;
};

// Type 5: the index for the list; for the content, the archive unpacked
// once into the run folder by the restore's own pipeline (decrypted,
// inflated, CRC-checked), and each file compared there.
class QvaBackup final : public BackupContents {
 public:
  QvaBackup(std::string archive, std::string password, std::string run_folder)
      : archive_(std::move(archive)), password_(std::move(password)), run_folder_(std::move(run_folder)) {}

  // The source is local, so the archive is opened here only to check the password and read the
  // index; content comes later from a separate full unpack.
  bool Open(std::string& error) override {
    kiln::qva::QvaArchiveSource source;
    if (!source.Open(archive_)) {
      error = SystemError(archive_, plat::LastError());
      return false;
    }
    if (!source.CheckPassword(password_)) {
      error = archive_ + ": the task's password does not open the archive";
      return false;
    }
    kiln::qva::QvaIndexWalker index(source);
    kiln::qva::QvaIndexEntry entry;
    kiln::qva::QvaIndexStream stream;
    while (index.NextEntry(entry)) {
      // Folders are skipped, and so are entries whose stream record cannot be read; such entries
      // are not held at all.
      if (entry.record.IsFolder() || !index.NextStream(stream)) continue;
      Held held;
      held.name = entry.name;
      // Only the shown name gets '/': the key stays the stored entry name, and CompareData joins
      // the shown name under the unpack folder.
      std::replace(held.name.begin(), held.name.end(), '\\', '/');
      held.size = stream.record.uncompressed_size;
      held.stamp = static_cast<std::uint64_t>(entry.record.last_write_time);
      Hold(entry.name, std::move(held));
    }
    // The index walk ends both at its last entry and on an error. Only ERROR_NO_MORE_FILES counts
    // as a clean end; anything else fails Open.
    if (plat::GetLastError() != plat::ERROR_NO_MORE_FILES) {
      error = SystemError(archive_, plat::LastError());
      return false;
    }
    return true;
  }

 private:
  std::string KeyOf(const SelectedFile& file) const override {
    return kiln::qva::StoredEntryName(folderjob::ArchiveEntryName(file.folder_name, file.path));
  }

  std::uint64_t StampOf(const SelectedFile& file) const override {
    return static_cast<std::uint64_t>(file.last_write);
  }

  // The archive is unpacked once, at the first content comparison. If that unpack fails, every
  // later file is Unreadable with the same message.
  Verdict CompareData(const SelectedFile& file, const std::string& key, const Held& held) override {
    if (!unpacked_) Unpack();
    if (!unpack_error_.empty()) return {Verdict::Unreadable, unpack_error_};
    // Entries that failed to extract are looked up by their stored name, the same form as `key`.
    if (const auto failed = failures_.find(key); failed != failures_.end())
      return {Verdict::Unreadable, "backup: " + plat::ErrorMessage(failed->second)};
    return CompareFileContents(file.source_path, JoinPath(unpacked_folder_, held.name));
  }

  void Unpack() {
    // Set before any step can fail, so a failed unpack is never tried again.
    unpacked_ = true;
    unpacked_folder_ = plat::CreateUniqueFolder(run_folder_, "check-");
    if (unpacked_folder_.empty()) {
      unpack_error_ = SystemError("run folder", plat::LastError());
      return;
    }
    std::vector<kiln::qva::unpack::QvaUnpackFailure> failures;
    if (!kiln::qva::unpack::ExtractArchive(archive_, password_, unpacked_folder_, false, failures)) {
      unpack_error_ = SystemError(archive_, plat::LastError());
      return;
    }
    // Per-entry failures are kept by relative name; entries that extracted are compared on disk in
    // the unpack folder.
    for (const auto& failure : failures) failures_.emplace(failure.relative_name, failure.code);
  }

  const std::string archive_;
  const std::string password_;
  const std::string run_folder_;
  bool unpacked_ = false;
  std::string unpacked_folder_;
  std::string unpack_error_;
  std::map<std::string, plat::DWORD> failures_;  // by stored entry name
};

// The archive of the task's last recorded run.
bool NewestArchive(const tasks::BackupTask& task, std::string& path, std::string& error) {
  // The archive's file name is built from the recorded start time of the last backup, so the path
  // is rebuilt rather than searched for. Without a parsable LastBackup there is no path.
  plat::LocalTime start;
  if (!plat::ParseLocalTime(task.LastBackup, start)) {
    error = "the task has no recorded backup yet";
    return false;
  }
  path = JoinPath(JoinPath(task.Destination, task.Name),
                  folderjob::ArchiveFileName(start, task.Type == tasks::ZipArchive));
  if (plat::fs::PathFileExists(path)) return true;
  error = "the newest backup is not there: " + path;
  return false;
}

}  // namespace

// Returns the object unopened, and the caller must still call Open. FolderBackup keeps a reference
// to `task`, so the task must outlive the returned object.
std::unique_ptr<BackupContents> MakeBackupContents(const tasks::BackupTask& task,
                                                   const std::string& run_folder, std::string& error) {
  std::string archive;
  switch (task.Type) {
    case tasks::Mirror:
      // The same base folder KeyOf uses for mirror tasks, so the walked tree and the looked-up
      // keys agree.
      return std::make_unique<FolderBackup>(
          task, JoinPath(task.Destination, folderjob::BaseFolder(task.Name, false, {})), run_folder);
    case tasks::MirrorGenerations:
      if (task.LastGeneration.empty()) {
        error = "the task has no generation yet";
        return nullptr;
      }
      return std::make_unique<FolderBackup>(
          task, JoinPath(JoinPath(task.Destination, task.Name), task.LastGeneration), run_folder);
    case tasks::ZipArchive:
      if (!NewestArchive(task, archive, error)) return nullptr;
      return std::make_unique<ZipBackup>(archive);
    case tasks::QvaArchive:
      if (!NewestArchive(task, archive, error)) return nullptr;
      return std::make_unique<QvaBackup>(
          archive,
          task.Encryption == tasks::QveEncrypted ? tasks::UnscramblePassword(task.Password) : std::string(),
          run_folder);
    default:
      // Every other task type, such as disc or image tasks, ends here with no object.
      error = "a disc or image task cannot be checked: its backup is not on a drive the program can read back";
      return nullptr;
  }
}

}  // namespace check
