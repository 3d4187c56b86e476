#pragma once
// Screenshots of the main window with three tasks, each page of the task
// editor, CSelectItemDlg and the About box.

#include <functional>

#include "support/scratch_dir.h"

class QWidget;

inline constexpr int kTaskWindowShots = 8;

// Shows each window and hands it to `save` with its file name.
void SaveTaskWindows(const orvtest::ScratchDir& scratch,
                     const std::function<void(QWidget&, const char*)>& save);
