#pragma once
// The name patterns of a task filter (ExcludeDirectories,
// ExcludeExtensions), each compiled once for a run and tested against
// lower-cased names or extensions.
//
// A pattern that begins with "^" and ends with "$" is an ECMAScript regular
// expression that must match the whole text; it is case-sensitive, so its
// letters must be lower case to match. Any other pattern matches a text
// equal to it without regard to case; it has no wildcards.

#include <regex>
#include <string>
#include <string_view>
#include <vector>

class PatternSet {
 public:
  // False when `pattern` is a regular expression that does not compile.
  bool Add(const std::string& pattern);
  // Whether any pattern matches `lower_text` (already lower-cased).
  bool Matches(std::string_view lower_text) const;

 private:
  std::vector<std::string> plain_;  // lower-cased
  std::vector<std::regex> expressions_;
};

// Whether `pattern` has the regular-expression form "^...$".
bool IsRegexPattern(std::string_view pattern);
