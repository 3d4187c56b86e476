#pragma once
// Failure reports of the disc job show the recorder's own texts for its
// result codes (facility 0xAA) instead of a bare number.

// Makes ReportFatalError take the texts of recorder codes from the
// recorders' table; called when a disc job starts.
void UseRecorderMessages();
