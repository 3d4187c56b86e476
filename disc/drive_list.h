#pragma once
// The drive list of the disc job window: one entry per recorder, in the
// recorder list's order, named "%s %s %s" -- the recorder's device path
// ("/dev/sr0"; empty for a drive without one), its vendor id and its
// product id (both without surrounding white space). The device path makes
// the name unique and keeps it when a disc is mounted or unmounted, so a
// drive= written down once goes on naming the same drive. A recorder whose
// names cannot be read gets no entry; a warning says which call failed,
// with its code first.
//
// Built on the window's thread before a run starts.

#include <functional>
#include <string>
#include <vector>

namespace discjob {

struct DriveEntry {
  std::string text;         // the drive's name, as the list shows it
  std::string recorder_id;  // the recorder's unique id
  // The names earlier lists gave the drive, still taken for drive= while
  // no other drive answers to them: vendor and product, and the mount
  // points joined without a separator before them.
  std::string vendor_product;
  std::string mounted_text;
};

struct DriveList {
  std::vector<DriveEntry> entries;
  // The last recorder's names could not be read: the window then offers no
  // UDF revision beyond "automatic".
  bool last_step_failed = false;
};

// Shows a warning ("%08x: <call>") in the window's message box.
using DriveListWarning = std::function<void(const std::string& text)>;

DriveList BuildDriveList(const DriveListWarning& warn);

// Shown when drive= names more than one drive by an earlier form of name,
// followed by their names.
inline constexpr char kAmbiguousDrive[] =
    "ドライブ名が複数のドライブに一致します (the name matches more than one drive; give one of "
    "these): ";

// The entry `drive` (the command line's drive=) names, compared without
// regard to case and to the white space around either text: its name, or
// -- when exactly one drive answers to it -- an earlier form of its name,
// so that drive="Image DVD+R 4.7GB" finds " Image DVD+R 4.7GB" and
// drive="Virtual d" finds "/tmp/drives/d Virtual d". -1 when none does;
// when several do, also `warn` is told kAmbiguousDrive and their names.
int FindDriveEntry(const DriveList& list, const std::string& drive,
                   const DriveListWarning& warn = {});

}  // namespace discjob
