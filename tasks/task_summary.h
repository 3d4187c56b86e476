#pragma once
// The summary of a task as the main window shows it: heading rows and
// label/value rows in a fixed order. A value that lists several items (the
// sources, the excluded paths) keeps them apart so that each front end joins
// them its own way (a line break in HTML, new lines on a terminal).

#include <string>
#include <vector>

#include "tasks/backup_task.h"

namespace tasks {

struct SummaryRow {
  bool heading = false;
  std::string label;                // the heading's text for a heading row
  std::vector<std::string> values;  // one entry, or one per listed item
};

std::vector<SummaryRow> BuildTaskSummary(const BackupTask& task);

}  // namespace tasks
