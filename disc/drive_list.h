#pragma once
// The drive list of the disc job window: one entry per recorder, in the
// recorder list's order, shown as "%s %s %s" -- the recorder's volume path
// names joined without a separator, its vendor id and its product id (both
// without surrounding white space). A recorder whose names cannot be read
// gets no entry; a warning says which call failed, with its code first.
//
// Built on the window's thread before a run starts.

#include <functional>
#include <string>
#include <vector>

struct DriveEntry {
  std::string text;         // as the list shows it
  std::string recorder_id;  // the recorder's unique id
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

// The entry whose text equals `drive` (the command line's drive=), compared
// without regard to case and to the white space around either text, so that
// drive="Image DVD+R 4.7GB" finds " Image DVD+R 4.7GB"; -1 when none does.
int FindDriveEntry(const DriveList& list, const std::string& drive);
