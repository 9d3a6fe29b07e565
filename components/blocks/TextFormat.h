#pragma once
// printf-style formatting into a std::string of whatever length it takes.

#include <string>

namespace textfmt {

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace textfmt
