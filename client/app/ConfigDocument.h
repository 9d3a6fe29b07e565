// Loading and saving the XML configuration documents of the "Config" folder.
//
// A document that exists but cannot be read is never silently replaced: it is
// moved aside under a time-stamped name and logged before the caller writes
// its default. Every save is atomic (a temporary file beside, then rename) and
// leaves the file readable by its owner only.
#pragma once

#include <tinyxml.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

enum class ConfigLoad {
  Loaded,
  Missing,    // no file
  SetAside,   // the file could not be read (empty, damaged, no root element) and was moved aside
  Unreadable, // the file could not be read nor moved: leave it alone
};

// True when the caller should write its default document.
inline bool WantsDefault(ConfigLoad r) {
  return r == ConfigLoad::Missing || r == ConfigLoad::SetAside;
}

// The full path of a file of the "Config" folder under the program folder.
std::string ConfigFilePath(const char* fileName);

// Loads path into doc. Reading stops at the first NUL byte, so documents
// padded with NULs load normally.
ConfigLoad LoadConfigDocument(TiXmlDocument& doc, const std::string& path);

// Loads the document that a save is about to rebuild. A file that is gone or
// was set aside while running starts again from its default text, so the
// lists are written rather than lost. False when the save must not go on (the
// file is there but can be neither read nor moved).
bool LoadConfigForSave(TiXmlDocument& doc, const std::string& path, const char* defaultText,
                       bool logFailure = true);

// Writes the document, or a document text as it stands, to path atomically
// with mode 0600; false (logged) when it could not be written.
bool SaveConfigDocument(const TiXmlDocument& doc, const std::string& path);
bool WriteConfigText(const std::string& path, std::string_view text);

// The children of one element of a document, already written as text (see
// XmlListWriter: written at the element's level + 1).
struct ConfigBody {
  TiXmlElement* element;  // empty in the document
  std::string_view text;  // empty: the element is saved empty
};

// Saves doc as SaveConfigDocument would after the bodies had been parsed
// into their elements, without building them as nodes. doc is left as given.
bool SaveConfigDocumentWith(TiXmlDocument& doc, const std::string& path,
                            const std::vector<ConfigBody>& bodies);

// A file moved aside: where it was and where it is kept.
struct SetAsideFile {
  std::string original;
  std::string kept;
};

// The files moved aside in this run, for the start-up code to tell the
// operator.
std::vector<SetAsideFile> ConfigFilesSetAside();
// Those not handed out before: each is told to the operator once.
std::vector<SetAsideFile> TakeUntoldSetAside();

// The log line that records a file moved aside.
std::string SetAsideLogLine(const SetAsideFile& file);

// Removes the temporary files that saves cut short left in folder (the
// "Config" folder at start); returns how many.
int RemoveInterruptedSaves(const std::string& folder);

// Creates a folder readable by its owner only (its parents as MakeDirs does);
// an existing folder is left as it is.
bool MakePrivateDir(const std::string& path);

// The value of the element's first child node, or "" when it has none. The
// name is the caller's reminder of which element it reads; it is not used.
const char* GetElementText(const TiXmlElement* element, const char* name = nullptr);

// The number of a decimal text by its leading digits; 0 for an empty or
// non-numeric text.
int XmlNumber(const char* text);

// Copies a text into a fixed-width field; an over-long text is cut at the last
// whole GBK character that fits.
void CopyField(char* field, std::size_t width, const char* text);
template <std::size_t N>
void CopyField(char (&field)[N], const char* text) {
  CopyField(field, N, text);
}

// Appends <name>text</name> (or an integer "%d") to parent; AppendElement an
// empty element.
TiXmlElement* AppendElement(TiXmlNode* parent, const char* name);
TiXmlElement* AppendTextElement(TiXmlNode* parent, const char* name, const char* text);
TiXmlElement* AppendIntElement(TiXmlNode* parent, const char* name, int value);
