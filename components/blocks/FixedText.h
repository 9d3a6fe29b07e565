#pragma once
// The text of a fixed-width field of a record or a wire block: up to the
// first NUL, at most the field's width (a full field carries no NUL).

#include <cstddef>
#include <cstring>
#include <string>

namespace fixedtext {

inline std::string Text(const char* field, std::size_t width) {
  return field ? std::string(field, ::strnlen(field, width)) : std::string();
}
template <std::size_t N>
std::string Text(const char (&field)[N]) {
  return Text(field, N);
}

}  // namespace fixedtext
