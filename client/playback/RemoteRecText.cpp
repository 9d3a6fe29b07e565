/*
 * Builds request texts from fixed templates and turns answers into plain structs. The XML parsers
 * share one path: Root gives nullopt for text that does not parse, another root element than
 * RESPONSE_PARAM gives a struct of defaults, and otherwise the attributes are read one by one with
 * a fallback for what is missing. The platform's result text is no XML and has its own reader and
 * writer. The remaining functions do arithmetic on times of the day or cut a path. Nothing is kept
 * between calls.
 */
#include "playback/RemoteRecText.h"

#include <tinyxml.h>

#include <cstdio>
#include <cstdlib>

#include "playback/LocalRecSearch.h"

namespace pb {

namespace {

// The widths of the page's fields: longer texts from a device are not
// cut (a cut path names another file) but left out.
constexpr std::size_t kMaxPath = 1023;
constexpr std::size_t kMaxSize = 259;

std::string Attr(const TiXmlElement* e, const char* name)
{
    const char* v = e ? e->Attribute(name) : nullptr;
    return v ? std::string(v) : std::string();
}

// The element returned belongs to doc, so doc must outlive every use of it. Null stands for a
// parse error or a document without an element.
const TiXmlElement* Root(TiXmlDocument& doc, const std::string& xml)
{
    doc.Parse(xml.c_str());
    if (doc.Error())
        return nullptr;
    return doc.RootElement();
}

// A text that starts with a line break counts as missing, although strtol would skip the break.
// Digits followed by other characters still count: "12x" gives 12.
int Int(const std::string& s, int fallback)
{
    if (s.empty() || s[0] == '\n')
        return fallback;
    char* end = nullptr;
    const long v = std::strtol(s.c_str(), &end, 10);
    return end == s.c_str() ? fallback : int(v);
}

}  // namespace

std::string SearchTimeText(const DateTime& t)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d%02d%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute,
                  t.second);
    return buf;
}

std::string CameraSearchText(const CameraQuery& q, int page)
{
    static const char* const kModes[] = {"", "RecordMode=\"SCHEDULE\"", "RecordMode=\"ALARM\"",
                                         "RecordMode=\"MOTION\""};
    static const char* const kMedia[] = {"MediaType=\"VIDEO\"", "MediaType=\"AUDIOVIDEO\"",
                                         "MediaType=\"PICTURE\""};
    static const char* const kStreams[] = {"", "StreamIndex=\"1\"", "StreamIndex=\"2\""};
    // An index outside its table takes entry 0: no filter for the record mode and the stream, but
    // VIDEO for the media type.
    auto pick = [](const char* const* t, int n, int i) { return i >= 0 && i < n ? t[i] : t[0]; };
    // The size edits go as typed, but only digits and a leading minus: the
    // text is placed inside an attribute.
    auto size = [](const std::string& s) {
        // Other characters are dropped, not refused: "1-5 MB" becomes "15". The result ends at 20
        // characters.
        std::string out;
        for (std::size_t i = 0; i < s.size() && out.size() < 20; ++i)
            if ((s[i] >= '0' && s[i] <= '9') || (s[i] == '-' && out.empty()))
                out += s[i];
        return out;
    };
    char buf[1024];
    std::snprintf(buf, sizeof buf,
                  "<REQUEST_PARAM\t\t\t\t     %s\t\t\t\t\t StartTime=\"%s\"\t\t\t\t\t EndTime=\"%s\"\t\t\t\t\t %s\t\t\t\t\t "
                  "%s\t\t\t\t\t MinSize=\"%s\"\t\t\t\t\t MaxSize=\"%s\"\t\t\t\t\t Page=\"%d\"\t\t            />",
                  pick(kModes, 4, q.recType), q.from.c_str(), q.to.c_str(), pick(kMedia, 3, q.media),
                  pick(kStreams, 3, q.stream), size(q.minSize).c_str(), size(q.maxSize).c_str(), page);
    return buf;
}

std::optional<CameraAnswer> ParseCameraAnswer(const std::string& xml)
{
    TiXmlDocument doc;
    const TiXmlElement* root = Root(doc, xml);
    if (!root)
        return std::nullopt;
    CameraAnswer a;
    if (std::string(root->Value()) != "RESPONSE_PARAM")
        return a;
    a.reason = Attr(root, "Reason");
    a.fileCount = std::max(0, Int(Attr(root, "FileCount"), 0));
    a.page = Int(Attr(root, "Page"), -1);
    a.from = Attr(root, "StartTime");
    a.to = Attr(root, "EndTime");
    for (const TiXmlElement* f = root->FirstChildElement("RECORD_FILE"); f; f = f->NextSiblingElement("RECORD_FILE")) {
        RecFileItem item{Attr(f, "FilePath"), Attr(f, "FileLength")};
        // The entry is skipped alone; the others still come through, and fileCount stays as the
        // device gave it.
        if (item.path.size() > kMaxPath || item.size.size() > kMaxSize)
            continue;
        a.files.push_back(std::move(item));
    }
    return a;
}

std::string DayMapText(int channel, int year, int month, int day)
{
    char buf[200];
    std::snprintf(buf, sizeof buf, "<REQUEST_PARAM\t\t\t\t\t  ChannelId=\"%d\"\t\t\t\t\t  Time=\"%04d%02d%02d\"\t\t\t\t\t  />",
                  channel, year, month, day);
    return buf;
}

std::optional<DayMapAnswer> ParseDayMapAnswer(const std::string& xml)
{
    TiXmlDocument doc;
    const TiXmlElement* root = Root(doc, xml);
    if (!root)
        return std::nullopt;
    DayMapAnswer a;
    a.map = EmptyMinuteMap();
    if (std::string(root->Value()) != "RESPONSE_PARAM")
        return a;
    a.channel = Int(Attr(root, "ChannelId"), 0);
    a.day = Attr(root, "Time");
    const std::string stream = Attr(root, "Stream");
    // The map starts as all "none" and only A and B overwrite it, so a short stream leaves the
    // rest of the day empty and a long one is cut at 1,440. "AAB" marks minutes 0 and 1 as
    // scheduled and minute 2 as alarm.
    for (std::size_t i = 0; i < stream.size() && i < a.map.size(); ++i)
        if (stream[i] == kMarkSchedule || stream[i] == kMarkAlarm)
            a.map[i] = stream[i];
    return a;
}

std::optional<TransferProgress> ParseTransferProgress(const std::string& xml)
{
    TiXmlDocument doc;
    const TiXmlElement* root = Root(doc, xml);
    if (!root)
        return std::nullopt;
    TransferProgress p;
    if (std::string(root->Value()) == "RESPONSE_PARAM") {
        // A missing attribute reads as 0, so a text without filesize gives Percent() -1. One
        // negative value resets both.
        p.start = std::strtoll(Attr(root, "start").c_str(), nullptr, 10);
        p.size = std::strtoll(Attr(root, "filesize").c_str(), nullptr, 10);
        if (p.start < 0 || p.size < 0)
            p = TransferProgress{};
    }
    return p;
}

std::vector<RecFileItem> ParsePlatformResult(const std::string& text)
{
    std::vector<RecFileItem> out;
    RecFileItem cur;
    std::string gathered;
    for (char c : text) {
        if (c == '?') {
            cur.path = gathered;
            gathered.clear();
        } else if (c == '|') {
            cur.size = gathered;
            gathered.clear();
            if (cur.path.size() <= kMaxPath && cur.size.size() <= kMaxSize)
                out.push_back(cur);
            // Without this reset a record lacking its "?" would take over the path of the record
            // before it.
            cur = RecFileItem{};
        } else {
            gathered += c;
        }
    }
    return out;
}

std::string PlatformResultText(const std::vector<RecFileItem>& files)
{
    // The exact length of the result, with 2 per file for "?" and "|". Checking it first means the
    // list is given whole or not at all, never cut in the middle of a record.
    std::uint64_t n = 0;
    for (const RecFileItem& f : files)
        n += f.path.size() + f.size.size() + 2;
    if (n == 0 || n >= kPlatformResultLimit)
        return {};
    std::string out;
    out.reserve(std::size_t(n));
    for (const RecFileItem& f : files)
        out += f.path + "?" + f.size + "|";
    return out;
}

std::string CompactTimeText(int year, int month, int day, int second)
{
    char buf[32];
    // Second 45296 gives "123456" after the date.
    std::snprintf(buf, sizeof buf, "%04d%02d%02d%02d%02d%02d", year, month, day, second / 3600, second / 60 % 60,
                  second % 60);
    return buf;
}

SegmentTime NvrSegment(double timeMs)
{
    // Negative times count as 0 and fractions of a millisecond are dropped.
    const std::int64_t t = timeMs > 0 ? std::int64_t(timeMs) : 0;
    const std::int64_t e = t % (kSegmentSeconds * 1000LL);
    // A segment is a whole number of seconds, so subtracting the truncated seconds lands exactly
    // on its start: 754500 ms has e = 154500, which gives segment 600 and 154500 ms within it.
    return {int(t / 1000 - e / 1000), double(e)};
}

int NvrSeekSecond(int rulerSecond, int argument)
{
    // Second 1250 lies in the segment from 1200, so an argument of 90 goes to 1290. A negative
    // argument reaches back into earlier segments, at most to 0.
    const int t = rulerSecond - rulerSecond % kSegmentSeconds;
    return std::max(0, std::min(86399, t + argument));
}

std::string CameraLocalCopy(const std::string& folder, const std::string& remotePath)
{
    const std::size_t slash = remotePath.rfind('/');
    if (slash == std::string::npos)
        return {};
    const std::string name = remotePath.substr(slash + 1);
    // A path ending in "/" leaves an empty name. A name with a backslash is refused as well.
    if (name.empty() || name == "." || name == ".." || name.find('\\') != std::string::npos)
        return {};
    // The name is appended directly, so folder must already end with its separator.
    return folder + name;
}

}  // namespace pb
