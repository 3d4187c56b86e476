#pragma once
// Packing whole folders for the ZIP tests, the way the folder job walks a
// source: a folder's own entry first, then its children in name order, the
// entry names joined with "/".

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "support/scratch_dir.h"

namespace orvtest {

// Adds `folder` as `name` and everything below it; false at the first
// AddFile that fails.
template <class Pipeline>
bool AddTree(Pipeline& zip, const std::filesystem::path& folder, const std::string& name) {
  if (!zip.AddFile(folder.string(), name)) return false;
  std::vector<std::filesystem::path> children;
  for (const auto& child : std::filesystem::directory_iterator(folder)) children.push_back(child);
  std::sort(children.begin(), children.end());
  for (const auto& child : children) {
    const std::string child_name = name + "/" + child.filename().string();
    const bool added = std::filesystem::is_directory(child) ? AddTree(zip, child, child_name)
                                                            : zip.AddFile(child.string(), child_name);
    if (!added) return false;
  }
  return true;
}

// `size` bytes that deflate cannot shrink.
inline std::string RandomBytes(std::size_t size, unsigned seed = 1) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

// `size` bytes of text that compresses well.
inline std::string TextBytes(std::size_t size) {
  std::string text;
  for (int line = 0; text.size() < size; ++line) {
    text += "line " + std::to_string(line) + ": the quick brown fox jumps over the lazy dog\n";
  }
  text.resize(size);
  return text;
}

}  // namespace orvtest
