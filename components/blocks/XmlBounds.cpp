#include "components/blocks/XmlBounds.h"

namespace xmlbounds {

namespace {

bool StartsWith(std::string_view s, std::size_t at, std::string_view prefix) {
  return s.size() - at >= prefix.size() && s.compare(at, prefix.size(), prefix) == 0;
}

// The position just past the first `end` at or after `from`, or the end of
// the text.
std::size_t SkipPast(std::string_view s, std::size_t from, std::string_view end) {
  const std::size_t at = s.find(end, from);
  return at == std::string_view::npos ? s.size() : at + end.size();
}

// What the XML library takes for the first character of an element name
// (bytes from 0x7F up count as letters in its legacy encoding).
bool NameStart(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 0x7F;
}

bool Space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

std::string Check(std::string_view xml, const Limits& limits) {
  std::size_t elements = 0;
  int depth = 0;
  std::size_t i = 0;
  const std::size_t n = xml.size();
  while (i < n) {
    const std::size_t lt = xml.find('<', i);
    if (lt == std::string_view::npos) break;
    i = lt + 1;
    if (StartsWith(xml, lt, "<!--")) {
      i = SkipPast(xml, lt + 4, "-->");
    } else if (StartsWith(xml, lt, "<![CDATA[")) {
      i = SkipPast(xml, lt + 9, "]]>");
    } else if (i < n && xml[i] == '/') {
      if (depth > 0) --depth;
      i = SkipPast(xml, i, ">");
    } else if (i < n && NameStart(static_cast<unsigned char>(xml[i]))) {
      if (++elements > limits.maxElements)
        return "more than " + std::to_string(limits.maxElements) + " elements";
      if (++depth > limits.maxDepth) return "nested deeper than " + std::to_string(limits.maxDepth) + " levels";
      // The rest of the tag; a quoted attribute value may hold '>' and '/'.
      bool afterEquals = false;
      char last = 0;
      std::size_t attributes = 0;
      while (i < n) {
        const char c = xml[i];
        if (c == '>') {
          ++i;
          if (last == '/') --depth;
          break;
        }
        if (afterEquals && (c == '"' || c == '\'')) {
          const std::size_t close = xml.find(c, i + 1);
          i = close == std::string_view::npos ? n : close + 1;
          afterEquals = false;
          last = c;
          continue;
        }
        if (c == '=') {
          afterEquals = true;
          if (++attributes > limits.maxAttributes)
            return "an element with more than " + std::to_string(limits.maxAttributes) + " attributes";
        } else if (!Space(c)) {
          afterEquals = false;
        }
        if (!Space(c)) last = c;
        ++i;
      }
    } else {
      // A declaration, a document type or stray markup: the library reads
      // it up to the first '>' at most.
      i = SkipPast(xml, i, ">");
    }
  }
  return {};
}

}  // namespace xmlbounds
