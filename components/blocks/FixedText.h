#pragma once
// The text of a fixed-width field of a record or a wire block: up to the
// first NUL, at most the field's width (a full field carries no NUL).

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

namespace fixedtext {

inline std::string Text(const char* field, std::size_t width) {
  return field ? std::string(field, ::strnlen(field, width)) : std::string();
}
template <std::size_t N>
std::string Text(const char (&field)[N]) {
  return Text(field, N);
}
// The same without a copy, for comparisons; valid while the field is.
template <std::size_t N>
std::string_view View(const char (&field)[N]) {
  return std::string_view(field, ::strnlen(field, N));
}

}  // namespace fixedtext
