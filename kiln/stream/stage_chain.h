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
  // Where the file was being written: its owner tells a failure of the
  // destination from one of the source by it.
  std::string output_path;
};

// The name a file item writes: its final name where it is written beside
// it, else its destination path.
template <class Item>
std::string OutputPathOf(const Item& item) {
  if constexpr (requires { item.final_path; })
    if (!item.final_path.empty()) return item.final_path;
  return item.destination_path;
}

// Moves the error list of each stage into `failures` (oldest first, stage
// by stage) and empties the lists.
template <class... Stage>
void CollectFailures(std::vector<FileFailure>& failures, Stage&... stages) {
  const auto collect = [&failures](auto& stage) {
    for (const auto& error : stage.Errors()) {
      if (error.item)
        failures.push_back({error.item->source_path, error.code, OutputPathOf(*error.item)});
      else
        failures.push_back({{}, error.code, {}});
    }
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
