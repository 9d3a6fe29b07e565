// Writes a long list of XML elements straight to text, laid out exactly as
// the XML library prints a document (four spaces a level, one element a
// line, text and attribute values escaped as it escapes them). Building
// hundreds of thousands of nodes only to print them once costs more than
// the print itself; the configuration saves write their big lists this way
// and hand the text to SaveConfigDocumentWith.
#pragma once

#include <string>
#include <string_view>
#include <vector>

class XmlListWriter {
 public:
  // depth: the level of the elements written first (the document's own
  // children are level 0).
  explicit XmlListWriter(int depth) : depth_(depth) {}

  // An element holding elements; its attribute, when named, is an integer.
  void Open(const char* name, const char* intAttr = nullptr, int attrValue = 0);
  void Close();
  // An element holding only text (printed <name></name> when empty, as the
  // library prints an element whose text node is empty).
  void Text(const char* name, std::string_view text, const char* intAttr = nullptr,
            int attrValue = 0);
  void Int(const char* name, int value);

  // The elements written, each on its own line, lines joined by '\n'
  // without a final one (the form SaveConfigDocumentWith expects).
  const std::string& str() const { return out_; }

 private:
  void StartLine();
  void StartTag(const char* name, const char* intAttr, int attrValue);

  std::string out_;
  std::vector<const char*> open_;  // names of the elements still open
  int depth_;
};
