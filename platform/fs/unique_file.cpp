#include "platform/fs/unique_file.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "platform/base/error.h"
#include "platform/base/system_path.h"

namespace plat {
namespace {

std::string Pattern(const std::string& folder, std::string_view prefix) {
  std::string pattern = folder;
  if (pattern.empty() || pattern.back() != '/') pattern += '/';
  pattern.append(prefix).append("XXXXXX");
  return pattern;
}

// A copy of `text` with its terminating NUL, for the calls that fill in a
// pattern.
std::vector<char> Writable(std::string_view text) {
  std::vector<char> copy(text.begin(), text.end());
  copy.push_back('\0');
  return copy;
}

// A missing folder is a missing path, as the Windows call reports it.
std::string Failed() {
  if (errno == ENOENT) {
    SetLastError(ERROR_PATH_NOT_FOUND);
  } else {
    SetLastErrorFromErrno();
  }
  return {};
}

}  // namespace

bool IsUniqueFileName(std::string_view name, std::string_view prefix) {
  constexpr std::string_view kSuffix = ".tmp";
  constexpr std::size_t kUniqueLength = 6;
  if (name.size() != prefix.size() + kUniqueLength + kSuffix.size() || !name.starts_with(prefix) ||
      !name.ends_with(kSuffix))
    return false;
  const std::string_view unique = name.substr(prefix.size(), kUniqueLength);
  return std::all_of(unique.begin(), unique.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
  });
}

std::string SystemTempFolder() {
  const char* tmp = std::getenv("TMPDIR");
  return tmp && *tmp ? tmp : "/tmp";
}

std::string CreateUniqueFile(const std::string& folder, std::string_view prefix) {
  constexpr std::string_view kSuffix = ".tmp";
  const std::string callers_pattern = Pattern(folder, prefix).append(kSuffix);
  const SystemPath pattern(callers_pattern);
  if (!pattern) return Failed();
  std::vector<char> name = Writable(pattern.get());
  // mkstemps creates the file with O_EXCL and mode 0600.
  const int fd = mkstemps(name.data(), static_cast<int>(kSuffix.size()));
  if (fd < 0) return Failed();
  close(fd);
  return pattern.CallersForm(name.data());
}

std::string CreateUniqueFolder(const std::string& folder, std::string_view prefix) {
  const std::string callers_pattern = Pattern(folder, prefix);
  const SystemPath pattern(callers_pattern);
  if (!pattern) return Failed();
  std::vector<char> name = Writable(pattern.get());
  // mkdtemp creates the folder with mode 0700.
  if (!mkdtemp(name.data())) return Failed();
  return pattern.CallersForm(name.data());
}

}  // namespace plat
