#include "support/scratch_dir.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>

namespace orvtest {

ScratchDir::ScratchDir() {
  std::random_device seed;
  std::filesystem::path base = std::filesystem::temp_directory_path();
  if (const char* tmp = std::getenv("ORVANDEL_TEST_TMP")) base = tmp;
  for (;;) {
    path_ = base / ("orvtest-" + std::to_string(seed()));
    if (std::filesystem::create_directory(path_)) break;
  }
  setenv("ORVANDEL_HOME", (path_ / "home").c_str(), 1);
  setenv("XDG_DATA_HOME", (path_ / "xdg-data").c_str(), 1);
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  // Tests may leave read-only folders behind; make them writable first.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    if (it->is_directory(ignored) && !it->is_symlink(ignored))
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ignored);
  }
  std::filesystem::remove_all(path_, ignored);
}

std::string ScratchDir::operator/(const std::string& relative) const {
  return (path_ / relative).string();
}

std::string ReadAll(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteAll(const std::filesystem::path& file, const std::string& bytes) {
  if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace orvtest
