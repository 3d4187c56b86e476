#pragma once
// The schedule row of a task's summary, shared by `show` and `schedule`.

#include <iosfwd>
#include <string>

namespace app::cli {

// "  Schedule: daily 02:30" (or "none"), as `show` prints its rows.
void PrintScheduleRow(const std::string& task_name, std::ostream& out);

}  // namespace app::cli
