#include "platform/profile/profile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/base/atomic_file.h"
#include "platform/base/error.h"
#include "platform/text/encoding.h"

namespace plat {
namespace {

// Nothing a person writes by hand is this large; the rest of a larger file
// is ignored rather than read into memory.
constexpr size_t kMaxProfileBytes = 64u << 20;

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::string_view Trim(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// False, with the last error set, when the file cannot be opened or is not
// a regular file: a FIFO named like a settings or task file would block
// every program that reads it, and a device would never end.
bool ReadFileBytes(const std::string& path, std::string& bytes) {
  // Opened without blocking (opening a FIFO waits for a writer), and read
  // only once it shows to be a regular file.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    SetLastErrorFromErrno();
    return false;
  }
  struct stat status {};
  const bool regular = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
  if (!regular || ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    if (regular) SetLastErrorFromErrno();
    else SetLastError(ERROR_ACCESS_DENIED);
    ::close(fd);
    return false;
  }
  char chunk[65536];
  while (bytes.size() < kMaxProfileBytes) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    bytes.append(chunk, static_cast<size_t>(n));
  }
  ::close(fd);
  return true;
}

// The file's text as UTF-8, whatever it was saved as.
std::string DecodeProfileText(std::string_view bytes) {
  if (bytes.starts_with("\xFF\xFE")) return Utf16ToUtf8(LeBytesToUtf16(bytes.substr(2)));
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  if (IsValidUtf8(bytes)) return std::string(bytes);
  return AnsiToUtf8(bytes);
}

// Line breaks inside a value would split it into lines of their own.
std::string OneLine(std::string_view value) {
  std::string line(value);
  for (char& c : line)
    if (c == '\r' || c == '\n') c = ' ';
  return line;
}

// One pair of matching quotes around a (trimmed) value is not part of it:
// values written by hand are often quoted (Destination="/srv/backup").
std::string_view Unquote(std::string_view value) {
  const bool quoted = value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
                      value.back() == value.front();
  return quoted ? value.substr(1, value.size() - 2) : value;
}

// What a key line holds for `value`: the value as it is, unless reading
// would take something from it (blanks at its ends, a pair of quotes around
// it); then it is put in one more pair of double quotes.
std::string ValueText(std::string_view value) {
  std::string text = OneLine(value);
  if (Unquote(Trim(text)) == text) return text;
  return '"' + text + '"';
}

}  // namespace

ProfileFile::Line ProfileFile::Parse(std::string text) {
  Line line;
  const std::string_view trimmed = Trim(text);
  if (!trimmed.empty() && trimmed.front() == '[') {
    const std::string_view inner = trimmed.substr(1);
    line.kind = Line::Section;
    line.section = std::string(Trim(inner.substr(0, inner.find(']'))));
  } else if (!trimmed.empty() && trimmed.front() != ';') {
    const size_t equals = trimmed.find('=');
    if (equals != std::string_view::npos) {
      line.kind = Line::Key;
      line.key = std::string(Trim(trimmed.substr(0, equals)));
      line.value = std::string(Unquote(Trim(trimmed.substr(equals + 1))));
    }
  }
  line.text = std::move(text);
  return line;
}

ProfileFile ProfileFile::Load(const std::string& path) {
  ProfileFile profile;
  std::string bytes;
  profile.exists_ = ReadFileBytes(path, bytes);
  const std::string text = DecodeProfileText(bytes);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    profile.lines_.push_back(Parse(std::move(line)));
    start = end + 1;
  }
  return profile;
}

size_t ProfileFile::FindSection(std::string_view section) const {
  for (size_t i = 0; i < lines_.size(); ++i)
    if (lines_[i].kind == Line::Section && EqualsNoCase(lines_[i].section, section)) return i;
  return lines_.size();
}

const std::string* ProfileFile::Find(std::string_view section, std::string_view key) const {
  for (size_t i = FindSection(section) + 1; i < lines_.size(); ++i) {
    if (lines_[i].kind == Line::Section) break;
    if (lines_[i].kind == Line::Key && EqualsNoCase(lines_[i].key, key)) return &lines_[i].value;
  }
  return nullptr;
}

void ProfileFile::Set(std::string_view section, std::string_view key, std::string_view value) {
  Line entry = Parse(std::string(key) + "=" + ValueText(value));
  size_t header = FindSection(section);
  if (header == lines_.size()) {
    // Appended, not "literal" + string: g++ 12 at -O3 warns -Wrestrict on that.
    std::string header_line = "[";
    header_line.append(section).append("]");
    lines_.push_back(Parse(std::move(header_line)));
    lines_.push_back(std::move(entry));
    return;
  }
  size_t insert_at = header + 1;
  for (size_t i = header + 1; i < lines_.size() && lines_[i].kind != Line::Section; ++i) {
    if (lines_[i].kind == Line::Key && EqualsNoCase(lines_[i].key, key)) {
      lines_[i] = std::move(entry);
      return;
    }
    if (lines_[i].kind == Line::Key) insert_at = i + 1;
  }
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(insert_at), std::move(entry));
}

bool ProfileFile::Save(const std::string& path) const {
  std::string text;
  for (const Line& line : lines_) {
    text += line.text;
    text += '\n';
  }
  return ReplaceFileContents(path, text);
}

std::string CutToUtf16Units(std::string_view utf8, size_t max_units) {
  size_t units = 0, pos = 0;
  while (pos < utf8.size()) {
    const auto lead = static_cast<unsigned char>(utf8[pos]);
    const size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    const size_t width = length == 4 ? 2 : 1;
    if (units + width > max_units) break;
    units += width;
    pos += length;
  }
  return std::string(utf8.substr(0, std::min(pos, utf8.size())));
}

std::int32_t ParseProfileInt(std::string_view value) {
  value = Trim(value);
  bool negative = false;
  if (!value.empty() && (value.front() == '-' || value.front() == '+')) {
    negative = value.front() == '-';
    value.remove_prefix(1);
  }
  std::uint32_t result = 0;
  for (char c : value) {
    if (c < '0' || c > '9') break;
    result = result * 10u + static_cast<std::uint32_t>(c - '0');
  }
  if (negative) result = 0u - result;
  return static_cast<std::int32_t>(result);
}

std::string ProfileFile::Text(std::string_view section, std::string_view key,
                              std::string_view fallback) const {
  const std::string* value = Find(section, key);
  return std::string(value ? std::string_view(*value) : fallback);
}

std::int32_t ProfileFile::Number(std::string_view section, std::string_view key,
                                 std::int32_t fallback) const {
  const std::string* value = Find(section, key);
  return value ? ParseProfileInt(*value) : fallback;
}

}  // namespace plat
