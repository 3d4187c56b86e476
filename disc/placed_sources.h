#pragma once
// PlacedSources: which source file went on which slot of the layout, and
// how it was read, kept until the slot's disc is done. A run may place
// hundreds of thousands of files, mostly from the same folders, so each
// path is stored as the length it shares with the path before it and the
// rest: a file costs a few bytes more than its own name, not a string of
// its full path.
//
// Used by the job's thread only.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "disc/watched_source.h"
#include "platform/base/filetime.h"

namespace discjob {

// What a source was read as: the size and last-write time its data had
// (what its archive mark records once its disc is done) and, without
// staging, its data as the image reads it when the disc is written.
struct PlacedSource {
  std::uint64_t size = 0;
  plat::FILETIME last_write_time = 0;
  plat::ComPtr<WatchedSource> unstaged_data;
};

class PlacedSources {
 public:
  void Add(std::size_t slot, std::string_view path, PlacedSource source);
  void Clear();
  std::size_t size() const { return entries_.size(); }

  // Calls visit(path, source) for every source placed on `slot`, in the
  // order they were added. The view is valid during the call only.
  template <class Visit>
  void ForEachOnSlot(std::size_t slot, Visit&& visit) const {
    std::string path;
    std::size_t rest = 0;
    for (const Entry& entry : entries_) {
      path.resize(entry.shared);
      path.append(rest_, rest, entry.rest);
      rest += entry.rest;
      if (entry.slot == slot) visit(std::string_view(path), entry.source);
    }
  }

 private:
  struct Entry {
    std::uint32_t slot;
    std::uint32_t shared;  // leading bytes in common with the path before
    std::uint32_t rest;    // bytes of this path after those, in rest_
    PlacedSource source;
  };

  std::vector<Entry> entries_;
  std::string rest_;
  std::string last_;
};

}  // namespace discjob
