#pragma once
// Failure reports of the disc job show the recorder's own texts for its
// result codes (facility 0xAA) instead of a bare number.

#include <cstdint>
#include <string>

namespace discjob {

// Makes ReportFatalError take the texts of recorder codes from the
// recorders' table; called when a disc job starts.
void UseRecorderMessages();

// `detail` of a report of `code`, with the recorder back end's own reason
// for its last failure on this thread ("write error at sector 500",
// libburn's message) on a line of its own when `code` is a recorder code
// and the back end gave one. The reason is taken: it never reaches a later
// report.
std::string WithRecorderReason(std::uint32_t code, std::string detail);

}  // namespace discjob
