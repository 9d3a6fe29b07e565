/*
 * Answers a log query by walking the day folders, skipping those outside the asked dates, and
 * parsing the key's file in each. SearchAlarmLogs picks folders and files; ReadDayFile then
 * filters single lines by name, exact time and type code. A file that is missing, unreadable or
 * not parsable adds nothing and does not stop the search. Folders come in the order the file
 * system lists them, so the result is not sorted by date.
 */
#include "alarm/AlarmLogQuery.h"

#include <tinyxml.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "alarm/AlarmLogFiles.h"

namespace fs = std::filesystem;

namespace {

template <std::size_t N>
void CopyCut(char (&dst)[N], const char* src)
{
    // Zeroing first and copying at most N - 1 bytes keeps the text terminated; a missing attribute
    // becomes an empty string.
    std::memset(dst, 0, N);
    if (src)
        std::strncpy(dst, src, N - 1);
}

std::time_t DayOf(std::time_t t)
{
    std::tm tm{};
    localtime_r(&t, &tm);
    return LocalMidnight(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

bool ReadWhole(const std::string& path, std::string& out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// Appends the lines of one day's file logged under name that the query takes.
void ReadDayFile(const fs::path& folder, const std::string& name, const AlarmLogQuery& q,
                 std::vector<ALARM_LOG_ITEM>& found)
{
    std::string text;
    if (!ReadWhole((folder / AlarmLogFileName(name)).string(), text))
        return;
    TiXmlDocument doc;
    // The legacy encoding makes TinyXML keep the bytes as they are, so the GBK texts compare with
    // the key unconverted.
    doc.Parse(text.c_str(), nullptr, TIXML_ENCODING_LEGACY);
    if (doc.Error())
        return;
    for (const TiXmlElement* e = doc.FirstChildElement("AlarmLog"); e; e = e->NextSiblingElement("AlarmLog")) {
        ALARM_LOG_ITEM item;
        CopyCut(item.DevName, e->Attribute("DevName"));
        CopyCut(item.DateTime, e->Attribute("DateTime"));
        CopyCut(item.Type, e->Attribute("Type"));
        CopyCut(item.AlarmInfo, e->Attribute("AlarmInfo"));
        // Different names can map to one file, such as "a:b" and "a_b", so a line must carry the
        // exact name to be taken.
        if (name != item.DevName)
            continue;
        const long long when = std::strtoll(item.DateTime, nullptr, 10);
        if (when < static_cast<long long>(q.from) || when > static_cast<long long>(q.to))
            continue;
        if (!q.codes.count(std::atoi(item.Type)))
            continue;
        found.push_back(item);
    }
}

}  // namespace

std::vector<ALARM_LOG_ITEM> SearchAlarmLogs(const std::string& appDir, const AlarmLogQuery& q)
{
    std::vector<ALARM_LOG_ITEM> found;
    // Both ends are brought down to midnight: a query from 5 March 14:00 still opens the folder of
    // the 5th, and ReadDayFile drops its earlier lines.
    const std::time_t firstDay = DayOf(q.from), lastDay = DayOf(q.to);
    // Two names of one file (a bare name that is also the key) read it once.
    const bool legacy = !q.legacyKey.empty() && AlarmLogFileName(q.legacyKey) != AlarmLogFileName(q.key);
    std::error_code ec;
    for (fs::directory_iterator it(AlarmRoot(appDir), ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code typeEc;
        if (!it->is_directory(typeEc))
            continue;
        int y = 0, m = 0, d = 0;
        if (!ParseAlarmDayFolder(it->path().filename().string(), y, m, d))
            continue;
        const std::time_t day = LocalMidnight(y, m, d);
        if (day < firstDay || day > lastDay)
            continue;
        // The older file first: a day on which the naming changed reads in
        // the order its alarms were logged.
        if (legacy)
            ReadDayFile(it->path(), q.legacyKey, q, found);
        ReadDayFile(it->path(), q.key, q, found);
    }
    return found;
}
