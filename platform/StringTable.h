// The numbered string table: every visible text is looked up by its id.
//
// A table is one or more UTF-8 files, one string a line: "<id>\t<text>",
// with \n, \t and \\ escapes in the text; lines starting with '#' and blank
// lines are skipped. A folder holds one file per area; all are merged.
// The built-in table (Simplified Chinese) is the resource folder
// ":/strings/zh_CN"; a language pack (a folder or one file in the same form)
// replaces it.
#pragma once

#include <QHash>
#include <QString>

#include <mutex>

#include "platform/WinTypes.h"

namespace platform {

class StringTable {
public:
    static constexpr const char* kBuiltInPath = ":/strings/zh_CN";

    static StringTable& Instance();

    // The text of a numbered string; empty when the id is unknown.
    QString Get(UINT id) const;
    bool Contains(UINT id) const;
    int Count() const;

    // Replaces the whole table with the pack at path. False when the pack is
    // missing or holds no string; the table in use then stays.
    bool LoadLanguagePack(const QString& path);
    // Goes back to the built-in table (or another folder standing in for it).
    void UseBuiltInTable(const QString& path = QString::fromLatin1(kBuiltInPath));

    // Reads a table folder or file into a map; false when nothing was read.
    static bool ReadTable(const QString& path, QHash<UINT, QString>& out);
    // Parses the text of one table file (file names only label warnings).
    static void ParseTable(const QString& text, const QString& fileName, QHash<UINT, QString>& out);

private:
    StringTable();
    mutable std::mutex mutex_;
    QHash<UINT, QString> strings_;
};

bool LoadLanguagePack(const QString& path);
void UseBuiltInTable(const QString& path = QString::fromLatin1(StringTable::kBuiltInPath));

}  // namespace platform

// The text of a numbered string; empty when unknown.
QString LoadStr(UINT id);
