#pragma once
// Initialization files ("profile strings"): [Section] lines and Key=Value
// lines, read and written key by key.
//
// Semantics the callers rely on:
//  - section and key names match without regard to (ASCII) case;
//  - blanks around names and values are trimmed on reading, and then one
//    pair of matching quotes (" or ') around a value: Key="a b" reads a b;
//  - values are written as they are, except that a value which reading
//    would change (one with blanks at its ends, or itself in quotes) is
//    written in one more pair of double quotes, so it always reads back;
//  - a write updates the key in place and keeps every other line as it was;
//    a missing file, section or key is created;
//  - a missing file, section or key reads as the caller's default;
//  - only regular files are read: anything else (a FIFO, a device, a
//    folder) reads as a missing file, and never blocks.
// Files are written as UTF-8 without byte-order mark. A file that starts with
// a UTF-16LE byte-order mark, or that is not valid UTF-8 (an ANSI file copied
// from Windows), is still read correctly. Writes replace the file atomically,
// so a crash never leaves half a file behind.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

// One initialization file held in memory.
class ProfileFile {
 public:
  // Loads `path`; a missing or unreadable file, or one that is not a
  // regular file, gives an empty profile (with the last error set).
  static ProfileFile Load(const std::string& path);
  // Whether Load found a file it could open.
  bool exists() const { return exists_; }

  // The value of section/key, or nullptr when there is none.
  const std::string* Find(std::string_view section, std::string_view key) const;
  // The value of section/key, or `fallback` when the file, section or key is missing.
  std::string Text(std::string_view section, std::string_view key, std::string_view fallback) const;
  // The value of section/key read as a number (ParseProfileInt), or
  // `fallback` when the file, section or key is missing.
  std::int32_t Number(std::string_view section, std::string_view key, std::int32_t fallback) const;
  // Sets section/key, adding the section and key at their ends when missing.
  void Set(std::string_view section, std::string_view key, std::string_view value);
  // Writes the file (atomically); false when it could not be written.
  bool Save(const std::string& path) const;

 private:
  struct Line {
    std::string text;     // the line as it stands in the file, without line end
    std::string section;  // for a section header: its name
    std::string key;      // for a key line: its trimmed name
    std::string value;    // for a key line: its trimmed value
    enum Kind { Other, Section, Key } kind = Other;
  };
  // Index of the section header line, or lines_.size() when absent.
  size_t FindSection(std::string_view section) const;
  static Line Parse(std::string text);

  std::vector<Line> lines_;
  bool exists_ = false;
};

// Decimal reading of a profile value: leading decimal digits with an
// optional sign, kept to 32 bits; a value without digits gives 0.
std::int32_t ParseProfileInt(std::string_view value);
// The value cut to at most max_units UTF-16 units, never inside a character.
std::string CutToUtf16Units(std::string_view utf8, size_t max_units);

}  // namespace plat
