/*
 * Keeps the alarm log on disk: it turns a record into one XML line, appends it to the device's
 * file in the folder of the record's own date, and deletes day folders that have grown too old.
 * Folder names are built by AlarmDayFolderName and read back by ParseAlarmDayFolder, so the two
 * must keep the same Y-M-D form. Nothing here holds state or a lock between calls; appending
 * relies on one writer at a time, because the test for a new file and the opening are separate
 * steps.
 */
#include "alarm/AlarmLogFiles.h"

#include <QString>

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "app/Log.h"
#include "app/StrFunc.h"

namespace fs = std::filesystem;

namespace {

constexpr int kKeepDays = 15;
constexpr std::size_t kMaxFileNameBytes = 255;
constexpr int kMaxDevNameChars = 255;

bool AllDigits(std::string_view s)
{
    // Nine digits at most, so the largest value Number can build, 999999999, still fits an int; an
    // empty part is refused too.
    if (s.empty() || s.size() > 9)
        return false;
    for (char c : s)
        if (c < '0' || c > '9')
            return false;
    return true;
}

int Number(std::string_view s)
{
    int n = 0;
    for (char c : s)
        n = n * 10 + (c - '0');
    return n;
}

}  // namespace

std::string AlarmRoot(const std::string& appDir)
{
    return appDir + "Alarm";
}

std::string AlarmDayFolderName(int year, int month, int day)
{
    char buf[48];
    std::snprintf(buf, sizeof buf, "%d-%d-%d", year, month, day);
    return buf;
}

std::string AlarmLogFileName(std::string_view devNameGbk)
{
    // Walk whole GBK characters: a trail byte may look like '\'.
    std::string cleaned;
    for (std::size_t i = 0; i < devNameGbk.size();) {
        const auto c = static_cast<unsigned char>(devNameGbk[i]);
        if (c >= 0x80 && i + 1 < devNameGbk.size()) {
            cleaned.append(devNameGbk.substr(i, 2));
            i += 2;
            continue;
        }
        cleaned.push_back(c == ':' || c == '/' || c == '\\' || c == 0 ? '_' : static_cast<char>(c));
        ++i;
    }
    // A device called ".." gives "__.xml"; an empty name stays empty here, and AppendAlarmRecord
    // turns such records away beforehand.
    if (cleaned.find_first_not_of('.') == std::string::npos)
        cleaned.assign(cleaned.size(), '_');
    QString wide;
    AnsiToWide(cleaned, wide);
    // Cut by whole characters until "<name>.xml" fits one file name.
    QByteArray utf8 = wide.toUtf8();
    // The 4 is for ".xml". A name of 100 characters of three UTF-8 bytes each is cut to 83 of
    // them, 249 + 4 = 253 bytes. Long names may thus share one file, which is why the reader
    // compares DevName as well.
    while (static_cast<std::size_t>(utf8.size()) + 4 > kMaxFileNameBytes && !wide.isEmpty()) {
        wide.chop(wide.size() >= 2 && wide.at(wide.size() - 1).isLowSurrogate() ? 2 : 1);
        utf8 = wide.toUtf8();
    }
    return utf8.toStdString() + ".xml";
}

std::string FormatAlarmLogLine(const AlarmLogRecord& r)
{
    const std::string name = GbkLeft(r.devName, kMaxDevNameChars);
    return "<AlarmLog DevName=\"" + XmlEscape(name) + "\" DateTime=\"" + std::to_string(r.dateTime) +
           "\" Type=\"" + std::to_string(r.type) + "\" AlarmInfo=\"" + XmlEscape(r.info) + "\" />";
}

bool AppendAlarmRecord(const std::string& appDir, const AlarmLogRecord& r)
{
    if (r.devName.empty())
        return false;
    const std::string folder = AlarmRoot(appDir) + "/" + AlarmDayFolderName(r.year, r.month, r.day);
    if (!MakeDirs(folder)) {
        WriteLog(3, "CAlarmListDlg::SaveAlmInfo, make dir failed. dir=%s", folder.c_str());
        return false;
    }
    const std::string path = folder + "/" + AlarmLogFileName(r.devName);
    std::error_code ec;
    // Asked before fopen, since mode "ab" creates the file and would hide that it was new.
    const bool exists = fs::exists(path, ec);
    FILE* f = std::fopen(path.c_str(), "ab");
    if (!f)
        return false;
    std::string text;
    if (!exists)
        text = std::string(kAlarmLogDeclaration) + "\r\n";
    text += FormatAlarmLogLine(r) + "\r\n";
    const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // fclose flushes the buffer, so a full disk may show only here.
    return std::fclose(f) == 0 && ok;
}

bool ParseAlarmDayFolder(std::string_view name, int& year, int& month, int& day)
{
    const std::size_t a = name.find('-', 1);
    if (a == std::string_view::npos)
        return false;
    const std::size_t b = name.find('-', a + 1);
    if (b == std::string_view::npos)
        return false;
    const std::string_view y = name.substr(0, a), m = name.substr(a + 1, b - a - 1), d = name.substr(b + 1);
    if (!AllDigits(y) || !AllDigits(m) || !AllDigits(d))
        return false;
    year = Number(y);
    month = Number(m);
    day = Number(d);
    if (year < 1900 || month < 1 || month > 12 || day < 1 || day > 31)
        return false;
    // A date mktime had to move (30 February) is not a date.
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    // Noon keeps a daylight saving shift from moving the date; 30 February 2023 comes back as 2
    // March and fails the comparison below.
    t.tm_hour = 12;
    t.tm_isdst = -1;
    if (std::mktime(&t) == static_cast<std::time_t>(-1))
        return false;
    return t.tm_year == year - 1900 && t.tm_mon == month - 1 && t.tm_mday == day;
}

std::time_t LocalMidnight(int year, int month, int day)
{
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_isdst = -1;
    return std::mktime(&t);
}

int PurgeAlarmLogs(const std::string& appDir, std::time_t now)
{
    std::tm limit{};
    localtime_r(&now, &limit);
    // mktime sorts out a day below 1: 10 March 2023 gives day -5, which becomes 23 February. The
    // time of day stays, so on 20 March the folder of the 5th goes and that of the 6th stays.
    limit.tm_mday -= kKeepDays;
    limit.tm_isdst = -1;
    const std::time_t limitTime = std::mktime(&limit);
    int removed = 0;
    std::error_code ec;
    for (fs::directory_iterator it(AlarmRoot(appDir), ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code typeEc;
        if (!it->is_directory(typeEc) || it->is_symlink(typeEc))
            continue;
        int y = 0, m = 0, d = 0;
        if (!ParseAlarmDayFolder(it->path().filename().string(), y, m, d))
            continue;
        if (LocalMidnight(y, m, d) > limitTime)
            continue;
        std::error_code rmEc;
        if (fs::remove_all(it->path(), rmEc) != static_cast<std::uintmax_t>(-1) && !rmEc)
            ++removed;
    }
    return removed;
}
