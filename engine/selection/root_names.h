#pragma once
// The names the source roots of a task take in the backup.
//
// A root's folder name is the last component of its path, read after the
// path is put in lexical normal form (repeated and trailing "/" and "."
// dropped, ".." applied), so "/data/photos/" is "photos". The root "/" is
// "root"; a relative name of one component, and any text that leaves no
// usable component, is "Source". Its destination path is "/" + task Name +
// "/" + folder name. When that path is taken by an earlier root of the same
// pass, "~1" ... "~99" is appended to the name until it is free.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

std::string FolderNameBase(std::string_view source_root);

// Hands out the folder names and destination paths of one pass; a listing
// pass and the executing pass after it give every root the same names.
class RootNames {
 public:
  struct Names {
    std::string folder_name;
    std::string destination_path;
  };

  explicit RootNames(std::string task_name) : task_name_(std::move(task_name)) {}

  // Nothing when base and base~1 ... base~99 are all taken.
  std::optional<Names> Assign(const std::string& base);

 private:
  std::string task_name_;
  std::vector<std::string> used_;  // destination paths taken so far
};
