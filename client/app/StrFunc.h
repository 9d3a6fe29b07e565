// Text, path and digest helpers shared by the whole client.
//
// Narrow texts are GBK (code page 936); a byte of 0x80 or above starts a
// two-byte character. Wide text exists only at the widget border (QString).
#pragma once

#include <QString>

#include <string>
#include <string_view>
#include <vector>

class QWidget;

// Full file name of the running executable; empty when the system cannot
// tell. Throws std::runtime_error("ModuleFileName is too long") for a name of
// 2,600 bytes or more.
std::string GetModulePath();

// The program folder with a trailing '/': where the operator's data lives
// (Config, logs, alarm logs, recordings, snapshots, maps). The environment
// variable IPCCLIENT_APP_DIR, when set and not empty, names another folder
// (tests, a second instance beside the first).
std::string GetAppDir();

// The folder of the executable with a trailing '/': what was installed with
// it (skin pictures, manuals, sounds, string tables). Never moved by
// IPCCLIENT_APP_DIR.
std::string GetResourceDir();

bool IsDirExist(const std::string& path);

// Creates a folder and every missing parent; true when it exists afterwards.
bool MakeDirs(const std::string& path);

// MD5 of the text's bytes as 32 upper-case hex digits plus a terminating
// zero; out holds at least 33 bytes.
void Md5HexUpper(const char* text, char* out);

// GBK <-> widget text. 1 done, 0 failed (the output is then left unchanged).
// Bytes that are not GBK become U+FFFD; characters GBK lacks become '?'.
int AnsiToWide(std::string_view ansi, QString& wide);
int WideToAnsi(const QString& wide, std::string& ansi);
// The same as values, for texts that always convert (a failure gives "").
QString GbkToWide(std::string_view ansi);
std::string WideToGbk(const QString& wide);

// & < > " ' as XML entities, so that outside text placed into an XML text
// never changes its shape.
std::string XmlEscape(std::string_view text);

// Sets the text of the child control of parent that carries the id (see
// app/CtrlId.h). 0 when parent is null or has no such child, else 1.
int SetCtrlText(QWidget* parent, int id, const QString& text);

// Appends the fields of src split at sep to arr; returns how many were added.
int SplitString(const std::string& src, const std::string& sep, int skipEmpty,
                std::vector<std::string>& arr);

// Standard Base64 (RFC 4648 alphabet, '=' padding, no line breaks) plus a
// terminating zero; out holds at least 4 * ceil(len / 3) + 1 bytes. Returns
// the number of characters written.
int Base64Encode(const unsigned char* in, char* out, int len);

// Character counting and cutting by GBK characters. A lead byte that ends the
// text stands alone as one character.
int GbkCharCount(std::string_view text);
std::string GbkLeft(std::string_view text, int n);

// Character-by-character match of two texts of equal character count: a
// pattern letter matches a Chinese character whose pinyin begins with it.
bool GbkCharsMatch(std::string_view slice, std::string_view pattern);

// True when the GB2312 character lead/trail lies in the pinyin range of letter
// (lower case).
bool GetPinyinInitial(unsigned char lead, unsigned char trail, char letter);

// The device search match: prefix match with an optional wildcard, or a
// "contains" match when anywhere is set.
bool PinyinInitialMatch(std::string_view text, std::string_view query, bool anywhere,
                        char wildcard);
