#pragma once
// Numbers as the program's texts show them.

#include <cstdint>
#include <string>

namespace plat {

// A comma every three digits: 1234567 reads "1,234,567", -1000 "-1,000".
std::string GroupedDigits(std::int64_t value);

}  // namespace plat
