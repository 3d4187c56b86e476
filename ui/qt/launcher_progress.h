#pragma once
// The task-bar progress of a running job, shown on the desktop's launcher
// icon through the D-Bus signal com.canonical.Unity.LauncherEntry.Update
// (KDE Plasma's task manager and Ubuntu's dock listen to it). Where no
// session bus or no listener exists nothing happens, and that is no error.
// GUI thread.

#include <QVariantMap>

namespace qtui {

// The properties of the launcher's Update signal for a progress code.
QVariantMap LauncherEntryProperties(int position, int range);

// `range` as the jobs' progress codes: 0 no progress, -1 paused, -2 error,
// -3 indeterminate, a positive value a normal bar at `position` of `range`.
void SetTaskbarProgress(int position, int range);

}  // namespace qtui
