#pragma once
// The one way a run reports a failure to the user, and the worker's question
// to the run's window.
//
// ReportFatalError logs an error record, turns the progress red and shows
//   "エラー：<code %08x>\r\n<system text for the code>\r\n<detail>\r\n"
// in a warning box, returning when the user has closed it. The system text
// of a code comes from the platform (Win32 codes and HRESULTs), or from the
// source a higher layer registered for the code's facility: the disc layer
// registers the recorder's facility 0xAA.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "engine/job_window.h"

class BackupContext;
class CBackupRoutines;

// The unit the engine's own reports and skip lines name.
inline constexpr std::string_view kBackupRoutinesPlace = "BackupRoutines";

// Gives the text of a result code of one facility.
using MessageTextSource = std::function<std::string(std::uint32_t code)>;
// Makes `source` answer for every code of `facility` (bits 16 to 28);
// an empty source gives the facility back to the platform.
void SetMessageTextSource(std::uint32_t facility, MessageTextSource source);
// The text ReportFatalError shows for `code`.
std::string ResultMessageText(std::uint32_t code);

// Logs, flags and shows a failure; `place` and `number` name the reporting
// site in the log (the job's unit and a number of its own).
void ReportFatalError(CBackupRoutines& routines, BackupContext& context, std::uint32_t code,
                      std::string_view place, int number, std::string_view detail);

// Puts `question` to the run's window and gives the answer; Cancel when the
// run has no window.
Answer AskRunWindow(BackupContext& context, const Question& question);
