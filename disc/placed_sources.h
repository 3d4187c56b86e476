#pragma once
// PlacedSources: which source file went on which slot of the layout, kept
// until the slot's disc is done. A run may place hundreds of thousands of
// files, mostly from the same folders, so each path is stored as the length
// it shares with the path before it and the rest: a file costs a few bytes
// more than its own name, not a string of its full path.
//
// Used by the job's thread only.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class PlacedSources {
 public:
  void Add(std::size_t slot, std::string_view path);
  void Clear();
  std::size_t size() const { return entries_.size(); }

  // Calls visit(path) for every source placed on `slot`, in the order they
  // were added. The view is valid during the call only.
  template <class Visit>
  void ForEachOnSlot(std::size_t slot, Visit&& visit) const {
    std::string path;
    std::size_t rest = 0;
    for (const Entry& entry : entries_) {
      path.resize(entry.shared);
      path.append(rest_, rest, entry.rest);
      rest += entry.rest;
      if (entry.slot == slot) visit(std::string_view(path));
    }
  }

 private:
  struct Entry {
    std::uint32_t slot;
    std::uint32_t shared;  // leading bytes in common with the path before
    std::uint32_t rest;    // bytes of this path after those, in rest_
  };

  std::vector<Entry> entries_;
  std::string rest_;
  std::string last_;
};
