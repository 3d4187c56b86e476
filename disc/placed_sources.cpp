#include "disc/placed_sources.h"

#include <algorithm>

namespace discjob {

void PlacedSources::Add(std::size_t slot, std::string_view path, PlacedSource source) {
  const std::size_t limit = std::min(last_.size(), path.size());
  std::size_t shared = 0;
  while (shared < limit && last_[shared] == path[shared]) ++shared;
  entries_.push_back({static_cast<std::uint32_t>(slot), static_cast<std::uint32_t>(shared),
                      static_cast<std::uint32_t>(path.size() - shared), std::move(source)});
  rest_.append(path.substr(shared));
  last_.assign(path);
}

void PlacedSources::Clear() {
  entries_.clear();
  entries_.shrink_to_fit();
  rest_.clear();
  rest_.shrink_to_fit();
  last_.clear();
}

}  // namespace discjob
