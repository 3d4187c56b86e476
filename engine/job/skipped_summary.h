#pragma once
// The skipped list as the end of a run shows it: sorted by path (byte
// order), then by code, every (path, code) pair once.

#include "engine/log/skipped_list.h"

SkippedList SortedUniqueSkipped(SkippedList entries);
