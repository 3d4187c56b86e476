#pragma once
// A private folder for one test, removed with everything in it afterwards.
// Tests never touch the user's home: the constructor points ORVANDEL_HOME at
// a "home" folder inside the scratch folder, and XDG_DATA_HOME at "xdg-data".

#include <filesystem>
#include <string>

namespace orvtest {

class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // Path of `relative` inside the scratch folder, as a UTF-8 string.
  std::string operator/(const std::string& relative) const;

 private:
  std::filesystem::path path_;
};

// Whole file as bytes; empty when it cannot be read.
std::string ReadAll(const std::filesystem::path& file);
// Creates parent folders as needed and writes `bytes`.
void WriteAll(const std::filesystem::path& file, const std::string& bytes);

}  // namespace orvtest
