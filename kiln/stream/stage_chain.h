#pragma once
// What every owner of a pipeline does alike with the chain it drives (file
// copy, GZIP): collecting the failed files of every stage, and ending the
// chain either by finishing the queued work or by dropping it.
//
// A failure names the source of the file it belongs to, and may surface
// one or more files after it: a later stage fails while the first stage is
// already reading the next file.

#include <string>
#include <vector>

#include "platform/base/error.h"

namespace kiln::stream {

struct FileFailure {
  std::string source_path;
  plat::DWORD code = 0;
};

// Moves the error list of each stage into `failures` (oldest first, stage
// by stage) and empties the lists.
template <class... Stage>
void CollectFailures(std::vector<FileFailure>& failures, Stage&... stages) {
  const auto collect = [&failures](auto& stage) {
    for (const auto& error : stage.Errors())
      failures.push_back({error.item ? error.item->source_path : std::string(), error.code});
    stage.ClearErrors();
  };
  (collect(stages), ...);
}

// Ends a running chain whose first stage is `first`: with `complete` every
// queued file is finished, otherwise the work under way is dropped. The
// failures of every stage go to `failures` before the chain is cleaned up.
template <class First, class... Rest>
void EndChain(bool complete, std::vector<FileFailure>& failures, First& first, Rest&... rest) {
  if (complete) {
    first.Finish();
  } else {
    first.Cancel();
  }
  first.Stop();
  CollectFailures(failures, first, rest...);
  first.Cleanup();
}

}  // namespace kiln::stream
