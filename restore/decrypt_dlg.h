#pragma once
// CDecryptDlg: the restore of dropped QVE files, QVA archives and folders,
// without its window. The Qt dialog and the terminal tool hand it the typed
// password, the dropped items and a way to choose the destination; it
// reports through a JobWindow (message boxes, the progress bar) and keeps
// the status text -- the item being processed -- for the window to show.
//
//   CDecryptDlg restore(window);
//   restore.OnDropFiles(password, items, chooser);   runs the whole restore
//   restore.OnCancel();                              from another thread
//
// A drop: the password must be empty or 4 to 56 characters; the destination
// is chosen; then each item in order -- a ".qve" file (any case) is decoded
// into the destination under its name without the extension, a ".qva"
// archive is unpacked into it, a folder has every ".qve" file below it
// decoded into the same folders under the destination, anything else is
// reported (an item that is missing or is neither kind of backup makes the
// restore end as ItemsFailed; items with nothing in them to restore end it
// as NothingToRestore). A new drop starts with the cancel request cleared.
// It closes with the completed message only when everything was restored;
// a restore that failed anywhere has already said where.
//
// A damaged file never ends the restore: a QVE file whose digest does not
// match or whose data is broken is left out, listed at the end, and the
// others go on. When no QVE file of the restore matched its digest, the
// password is what is wrong, and that is said instead.
//
// Nothing already on disk is lost: QVE files and archive entries are written
// under temporary names and moved into place only when complete and sound
// (a file that fails its digest or CRC check is removed and reported), no
// file lands outside the destination whatever its name -- every folder on
// the way below the destination must be a real folder, never a symbolic
// link -- and a file already at the destination is replaced only when the
// ExistingFiles rule says so; the files left alone are listed at the end.
// Files and folders are created owner-only (0600 and 0700): neither format
// records the rights of what it holds.
//
// Verify runs the same decoding and checks in memory as it reads: it writes
// nothing anywhere, so no plain data can be left behind however it ends. It
// reports each file whose digest or CRC does not match.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/job_window.h"
#include "kiln/qva/qva_format.h"
#include "platform/base/error.h"

namespace kiln {
class QveCodec;
}
namespace kiln::qva::unpack {
class QvaDestination;
class QvaReader;
struct QvaUnpackFailure;
}  // namespace kiln::qva::unpack

namespace restore {

enum class RestoreOutcome {
  Completed,      // every item processed and restored
  ItemsFailed,    // every item processed; some could not be restored (reported)
  NothingToRestore,  // no item held anything to restore (reported)
  Ended,          // a failure ended the restore early (reported)
  Cancelled,
  Refused,        // the password broke the rules; nothing happened
  NoDestination,  // no destination was chosen
};

// What a restore does with a file already at the destination of one it restores.
enum class ExistingFiles {
  Refuse,   // leave it, list it, and count the restore as failed (the default)
  Replace,  // replace it
  Keep,     // leave it and list it
};

class CDecryptDlg {
 public:
  // Asks for the destination folder: false when the user declined, true
  // with the folder (empty when the choice gave no path).
  using DestinationChooser = std::function<bool(std::string& folder)>;

  explicit CDecryptDlg(JobWindow& window);
  ~CDecryptDlg();
  CDecryptDlg(const CDecryptDlg&) = delete;
  CDecryptDlg& operator=(const CDecryptDlg&) = delete;

  RestoreOutcome OnDropFiles(const std::string& typed_password,
                             const std::vector<std::string>& items,
                             const DestinationChooser& choose_destination);
  RestoreOutcome Verify(const std::string& typed_password, const std::vector<std::string>& items);

  void SetExistingFiles(ExistingFiles rule) { existing_files_ = rule; }
  // The files the last restore left alone because they were already there.
  const std::vector<std::string>& LeftAlone() const { return left_alone_; }

  // Cancel button and window close: true when the window may close; while a
  // restore runs, asks it to end and returns false.
  bool OnCancel();
  bool IsBusy() const { return busy_; }
  // The item being processed, shortened for the status line.
  std::string StatusText() const;

 private:
  enum class Mode { Restore, Verify };
  enum class Step { Next, Stop };

  RestoreOutcome Run(Mode mode, const std::string& typed_password,
                     const std::vector<std::string>& items,
                     const DestinationChooser& choose_destination);
  RestoreOutcome ProcessItems(const std::vector<std::string>& items);
  Step ProcessItem(const std::string& item);
  Step DecodeQve(const std::string& qve_path, const std::string& restored);
  Step DecodeFolder(const std::string& folder);
  static void MakeFolders(kiln::qva::unpack::QvaDestination& destination, const std::string& base,
                          const std::vector<std::string>& folders);
  Step UnpackQva(const std::string& archive_path);
  void ReportArchiveFailures(const std::string& archive_path, plat::DWORD walk_error,
                             const std::vector<kiln::qva::unpack::QvaUnpackFailure>& failures);
  void ReportQveFailures();
  const char* FailedFilesHeading() const;
  void ReportItemProblem(const std::string& item, const char* message);
  void ReportLeftAlone();
  void ReportList(std::string text, const std::vector<std::string>& lines);

  static int OnArchiveStream(kiln::qva::unpack::QvaReader* reader, const std::string& relative_name,
                             std::uint64_t file_number, std::uint64_t file_count,
                             const kiln::qva::QvaFileRecord& file,
                             const kiln::qva::QvaStreamRecord& stream, void* context,
                             bool* proceed, bool* wait);

  void SetStatus(const std::string& path);
  void ShowItemsProgress();
  void Warn(const std::string& text);

  JobWindow& window_;
  std::atomic<bool> busy_{false};
  std::atomic<bool> cancel_requested_{false};
  mutable std::mutex status_mutex_;
  std::string status_text_;

  // The restore in progress.
  Mode mode_ = Mode::Restore;
  std::string key_;
  std::string destination_;
  std::int64_t items_done_ = 0;
  std::int64_t items_found_ = 0;
  bool item_failed_ = false;
  bool found_backup_ = false;  // a QVE file or QVA archive was among the items
  ExistingFiles existing_files_ = ExistingFiles::Refuse;
  std::vector<std::string> left_alone_;
  // QVE files left out as damaged, reported together at the end.
  struct QveFailure {
    std::string path;
    bool digest_mismatch = false;  // else its data is broken
  };
  std::vector<QveFailure> qve_failures_;
  std::int64_t qve_files_matched_ = 0;  // QVE files whose digests matched
  std::unique_ptr<kiln::QveCodec> codec_;  // made at the first QVE file of a run
};

}  // namespace restore
