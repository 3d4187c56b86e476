#include "engine/selection/pattern_set.h"

#include <algorithm>

#include "platform/text/char_case.h"

bool IsRegexPattern(std::string_view pattern) {
  return pattern.size() >= 2 && pattern.front() == '^' && pattern.back() == '$';
}

bool PatternSet::Add(const std::string& pattern) {
  if (!IsRegexPattern(pattern)) {
    plain_.push_back(plat::CharLower(pattern));
    return true;
  }
  try {
    expressions_.emplace_back(pattern, std::regex::ECMAScript);
  } catch (const std::regex_error&) {
    return false;
  }
  return true;
}

bool PatternSet::Matches(std::string_view lower_text) const {
  if (std::find(plain_.begin(), plain_.end(), lower_text) != plain_.end()) return true;
  return std::any_of(expressions_.begin(), expressions_.end(), [&](const std::regex& expression) {
    return std::regex_match(lower_text.begin(), lower_text.end(), expression);
  });
}
