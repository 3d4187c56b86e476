#pragma once
// Comparing a source file's bytes with what its backup holds: a plain copy
// read beside it, or plain bytes a reader hands over piece by piece.

#include <functional>
#include <string>

#include "check/backup_contents.h"
#include "kiln/gzip/inflate_region.h"

namespace check {

// `source` against the file `copy` (a mirror's copy, a decoded file).
Verdict CompareFileContents(const std::string& source, const std::string& copy);

// `source` against the bytes `read_backup` hands to the sink it is given;
// a backup that cannot be read whole is Unreadable.
Verdict CompareWithReader(const std::string& source,
                          const std::function<kiln::InflateStatus(const kiln::PlainSink&)>& read_backup);

}  // namespace check
