#pragma once
// Screenshots of the disc job: its window during an image run, and the save
// dialog of the image.

#include <functional>

#include "support/scratch_dir.h"

class QWidget;

inline constexpr int kDiscWindowShots = 2;

// Runs an image task over `scratch`/src on an image-only drive and hands
// each window to `save` with its file name.
void SaveDiscWindows(const orvtest::ScratchDir& scratch,
                     const std::function<void(QWidget&, const char*)>& save);
