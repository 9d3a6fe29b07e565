/*
 * Loads numbered strings from tab-separated text files and serves them by id from one shared
 * table. ReadTable gathers the files of a path, and ParseTable fills a map from their lines. Each
 * load parses into a local map and takes the mutex only to move the result in, so a reader sees
 * the old table or the new one, not a mixture.
 */
#include "platform/StringTable.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtDebug>

namespace platform {

StringTable::StringTable()
{
    QHash<UINT, QString> builtIn;
    if (!ReadTable(QString::fromLatin1(kBuiltInPath), builtIn))
        qWarning("string table: the built-in table is missing");
    strings_ = std::move(builtIn);
}

StringTable& StringTable::Instance()
{
    static StringTable table;
    return table;
}

QString StringTable::Get(UINT id) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return strings_.value(id);
}

bool StringTable::Contains(UINT id) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return strings_.contains(id);
}

int StringTable::Count() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(strings_.size());
}

bool StringTable::LoadLanguagePack(const QString& path)
{
    QHash<UINT, QString> pack;
    if (!ReadTable(path, pack))
        return false;
    std::lock_guard<std::mutex> lock(mutex_);
    // The pack replaces the table rather than overlaying it: an id it lacks reads as empty, with
    // no fallback to the built-in text.
    strings_ = std::move(pack);
    return true;
}

void StringTable::UseBuiltInTable(const QString& path)
{
    QHash<UINT, QString> builtIn;
    ReadTable(path, builtIn);
    std::lock_guard<std::mutex> lock(mutex_);
    strings_ = std::move(builtIn);
}

bool StringTable::ReadTable(const QString& path, QHash<UINT, QString>& out)
{
    const QFileInfo info(path);
    QStringList files;
    if (info.isDir()) {
        const QDir dir(path);
        // Name order fixes the merge order, so for an id found in two files the later file's text
        // wins.
        for (const QString& name : dir.entryList({QStringLiteral("*.txt")}, QDir::Files, QDir::Name))
            files << dir.filePath(name);
    } else if (info.isFile()) {
        files << path;
    }
    QHash<UINT, QString> table;
    for (const QString& file : files) {
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly)) {
            qWarning() << "string table: cannot read" << file;
            continue;
        }
        ParseTable(QString::fromUtf8(f.readAll()), file, table);
    }
    // A path that yields no entry counts as a failure and leaves the caller's map untouched.
    if (table.isEmpty())
        return false;
    out = std::move(table);
    return true;
}

namespace {

QString Unescape(QStringView text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c != u'\\' || i + 1 == text.size()) {
            out += c;
            continue;
        }
        // Taking both characters at once keeps pairs apart: \\n gives one backslash and a plain n,
        // not a line break.
        const QChar n = text[++i];
        if (n == u'n')
            out += u'\n';
        else if (n == u't')
            out += u'\t';
        else if (n == u'\\')
            out += u'\\';
        else
            out += c, out += n;  // unknown escapes stay as written
    }
    return out;
}

}  // namespace

void StringTable::ParseTable(const QString& text, const QString& fileName, QHash<UINT, QString>& out)
{
    const QStringList lines = text.split(u'\n');
    for (qsizetype n = 0; n < lines.size(); ++n) {
        QStringView line = lines[n];
        if (n == 0 && line.startsWith(QChar(0xFEFF)))
            line = line.mid(1);
        // Files with CRLF line ends would otherwise leave a carriage return at the end of every
        // text.
        if (line.endsWith(u'\r'))
            line.chop(1);
        if (line.trimmed().isEmpty() || line.startsWith(u'#'))
            continue;
        const qsizetype tab = line.indexOf(u'\t');
        bool ok = false;
        // Position 0 means an empty id and -1 no tab; both leave ok false. Testing ok instead of
        // id keeps 0 usable as an id.
        const UINT id = tab > 0 ? line.left(tab).trimmed().toUInt(&ok) : 0;
        if (!ok) {
            qWarning().noquote() << QStringLiteral("string table: %1:%2: not \"<id>\\t<text>\"").arg(fileName).arg(n + 1);
            continue;
        }
        if (out.contains(id))
            qWarning().noquote() << QStringLiteral("string table: %1:%2: duplicate id %3").arg(fileName).arg(n + 1).arg(id);
        // Only the first tab separates, so later ones stay in the text.
        out.insert(id, Unescape(line.mid(tab + 1)));
    }
}

bool LoadLanguagePack(const QString& path) { return StringTable::Instance().LoadLanguagePack(path); }

void UseBuiltInTable(const QString& path) { StringTable::Instance().UseBuiltInTable(path); }

}  // namespace platform

QString LoadStr(UINT id) { return platform::StringTable::Instance().Get(id); }
