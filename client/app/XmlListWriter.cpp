/*
 * Appends indented XML to one string. Each element begins through StartTag; Open stacks its name
 * until Close, while Text and Int finish on the same line. The stack sets both indentation and
 * closing tags.
 */
#include "app/XmlListWriter.h"

#include <tinyxml.h>

#include <charconv>

namespace {

bool NeedsEscape(std::string_view text) {
  for (unsigned char c : text)
    if (c < 32 || c == '&' || c == '<' || c == '>' || c == '"' || c == '\'') return true;
  return false;
}

void AppendInt(std::string& out, int value) {
  char buf[16];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, end);
}

}  // namespace

void XmlListWriter::StartLine() {
  if (!out_.empty()) out_ += '\n';
  // With depth_ 1 and two elements open, this gives 12 spaces.
  out_.append(static_cast<std::size_t>(4 * (depth_ + static_cast<int>(open_.size()))), ' ');
}

void XmlListWriter::StartTag(const char* name, const char* intAttr, int attrValue) {
  StartLine();
  out_ += '<';
  out_ += name;
  if (intAttr) {
    out_ += ' ';
    out_ += intAttr;
    out_ += "=\"";
    AppendInt(out_, attrValue);
    out_ += '"';
  }
  out_ += '>';
}

void XmlListWriter::Open(const char* name, const char* intAttr, int attrValue) {
  StartTag(name, intAttr, attrValue);
  // Only the pointer is kept, so the name must outlive the matching Close.
  open_.push_back(name);
}

void XmlListWriter::Close() {
  const char* name = open_.back();
  // Popping before StartLine aligns the closing tag with its opening one; an element must be open
  // here.
  open_.pop_back();
  StartLine();
  out_ += "</";
  out_ += name;
  out_ += '>';
}

void XmlListWriter::Text(const char* name, std::string_view text, const char* intAttr,
                         int attrValue) {
  StartTag(name, intAttr, attrValue);
  if (NeedsEscape(text)) {
    std::string escaped;
    TiXmlBase::EncodeString(std::string(text), &escaped);
    out_ += escaped;
  } else {
    out_ += text;
  }
  out_ += "</";
  out_ += name;
  out_ += '>';
}

void XmlListWriter::Int(const char* name, int value) {
  StartTag(name, nullptr, 0);
  AppendInt(out_, value);
  out_ += "</";
  out_ += name;
  out_ += '>';
}
