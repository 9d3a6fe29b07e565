/*
 * Finds recordings on the local disk by walking the day folders of the record schemes.
 * SnapshotSchemes copies the schemes under the config lock, and both searches then work on that
 * copy alone. The by-file search turns a date range into day visits, filters each folder's files
 * and stops at the first scheme holding the device. The by-day search goes through all schemes and
 * merges their files into one minute map and one list sorted by name. Folder scans return nothing
 * when cancelled, so the searches ask the cancel function again before they report success.
 */
#include "playback/LocalRecSearch.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "app/ConfigRecords.h"
#include "app/Log.h"
#include "components/blocks/FixedText.h"
#include "playback/RecLengthCache.h"
#include "record/RecFolderTree.h"

namespace pb {

namespace {


bool EndsWith(const std::string& s, const char* tail)
{
    const std::size_t n = std::strlen(tail);
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

// The regular files of a folder, by name (none when it does not exist).
std::vector<std::string> FolderFiles(const std::string& folder)
{
    std::vector<std::string> names;
    DIR* d = ::opendir(folder.c_str());
    if (!d)
        return names;
    while (dirent* e = ::readdir(d)) {
        if (e->d_type == DT_DIR)
            continue;
        std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        // Some file systems do not fill in d_type, so stat decides here. Folder and name are
        // joined without a separator: the folder must end in '/'.
        if (e->d_type == DT_UNKNOWN) {
            struct stat st {};
            if (::stat((folder + name).c_str(), &st) != 0 || !S_ISREG(st.st_mode))
                continue;
        }
        names.push_back(std::move(name));
    }
    ::closedir(d);
    // readdir gives no useful order. The names begin with HHMMSS, so sorting by name is sorting by
    // start time.
    std::sort(names.begin(), names.end());
    return names;
}

std::string Folder(const std::string& path, const std::string& devFolder, const char* kind, int y, int m, int d)
{
    return rec::DayFolder(path, devFolder, kind, y, m, d);
}

bool Cancelled(const CancelFn& cancel) { return cancel && cancel(); }

}  // namespace

SchemeDevice SchemeDeviceOf(const DEV_INFO& dev)
{
    SchemeDevice s;
    s.devName = fixedtext::Text(dev.DevName);
    s.devId = fixedtext::Text(dev.DevId);
    s.ipAddr = fixedtext::Text(dev.IPAddr);
    s.devSN = fixedtext::Text(dev.DevSN);
    s.devType = dev.DevType;
    s.curNvrChannel = dev.CurNVRChannel;
    s.folder = rec::DeviceFolderName(dev);
    return s;
}

// The lock is held for the whole copy, texts included, so a search never reads g_lstRecSchemeInfo
// while it runs.
std::vector<SchemeSnapshot> SnapshotSchemes()
{
    std::vector<SchemeSnapshot> out;
    std::lock_guard<CCriticalSection> lock(g_csConfig);
    for (const REC_SCHEME_INFO* scheme : g_lstRecSchemeInfo) {
        SchemeSnapshot s;
        // In this list the arrays decay to pointers and lose their size, so the field size is
        // passed along to bound the read.
        for (const char* p : {scheme->StoragePath1, scheme->StoragePath2, scheme->StoragePath3}) {
            std::string path = rec::FsPath(fixedtext::Text(p, sizeof scheme->StoragePath1));
            // The root "/" keeps its slash; stripped to nothing it would be dropped below as an
            // empty path.
            while (path.size() > 1 && path.back() == '/')
                path.pop_back();
            if (!path.empty())
                s.paths.push_back(std::move(path));
        }
        for (const DEV_INFO& d : scheme->lstDevInfo)
            s.devices.push_back(SchemeDeviceOf(d));
        out.push_back(std::move(s));
    }
    return out;
}

// Two digits per field make the number sort as the time does: 2024-03-05 07:08:09 gives
// 20240305070809, which needs 64 bits.
std::int64_t DateTime::Key() const
{
    return ((((std::int64_t(year) * 100 + month) * 100 + day) * 100 + hour) * 100 + minute) * 100 + second;
}

// Only the first and last day can hold files outside the range, but the check flag is set more
// widely: on every day of the first and last month when the range crosses months, and of the first
// and last year when it crosses years. 30 January to 2 March gives January 30 and 31 checked,
// February 1 to 31 unchecked, March 1 and 2 checked. A range that ends before it starts gives no
// days.
std::vector<DayVisit> WalkDays(const DateTime& a, const DateTime& b)
{
    std::vector<DayVisit> out;
    const int y1 = a.year, m1 = a.month, d1 = a.day, y2 = b.year, m2 = b.month, d2 = b.day;
    if (y1 == y2 && m1 == m2) {
        for (int d = d1; d <= d2; ++d)
            out.push_back({y1, m1, d, d == d1 || d == d2});
    } else if (y1 == y2) {
        for (int m = m1; m <= m2; ++m) {
            const int first = m == m1 ? d1 : 1;
            const int last = m == m2 ? d2 : 31;
            for (int d = first; d <= last; ++d)
                out.push_back({y1, m, d, m == m1 || m == m2});
        }
    } else {
        for (int y = y1; y <= y2; ++y) {
            const int mFirst = y == y1 ? m1 : 1;
            const int mLast = y == y2 ? m2 : 12;
            for (int m = mFirst; m <= mLast; ++m) {
                const int first = (y == y1 && m == m1) ? d1 : 1;
                const int last = (y == y2 && m == m2) ? d2 : 31;
                for (int d = first; d <= last; ++d)
                    out.push_back({y, m, d, y == y1 || y == y2});
            }
        }
    }
    return out;
}

std::vector<const char*> KindFolders(int recType)
{
    switch (recType) {
    case kRecSchedule: return {"Schedule"};
    case kRecIo: return {"IO"};
    case kRecMotion: return {"Motion"};
    default: return {"Schedule", "IO", "Motion"};
    }
}

// Positions past the end also count 0, so "0730" reads as 07:30:00. The values are not held to
// clock limits: "99" gives hour 99, and the caller has to deal with it.
void NameTime(const std::string& name, int& h, int& m, int& s)
{
    auto digit = [&](std::size_t i) { return i < name.size() && name[i] >= '0' && name[i] <= '9' ? name[i] - '0' : 0; };
    h = digit(0) * 10 + digit(1);
    m = digit(2) * 10 + digit(3);
    s = digit(4) * 10 + digit(5);
}

// Appends to out and never clears it, since one search calls this for many folders. A cancel
// leaves the files found so far in out.
void FindRecFile(const std::string& folder, bool check, const DayVisit& day, const FileQuery& q,
                 std::vector<RecFileItem>& out, const CancelFn& cancel)
{
    for (const std::string& name : FolderFiles(folder)) {
        if (Cancelled(cancel))
            return;
        if (!EndsWith(name, ".avi"))
            continue;
        if (check) {
            // The whole start (date and time) against the range: the day of
            // the month alone would also cut files of another month that
            // shares the number.
            DateTime start{day.year, day.month, day.day, 0, 0, 0};
            NameTime(name, start.hour, start.minute, start.second);
            // Both ends are inclusive and only the start counts: a file begun at 09:59:50 is left
            // out of a range from 10:00:00 even if it runs on past that time.
            if (start.Key() < q.from.Key() || start.Key() > q.to.Key())
                continue;
        }
        const std::string path = folder + name;
        struct stat st {};
        // The file may have been deleted since the folder was read; it is then passed over.
        if (::stat(path.c_str(), &st) != 0)
            continue;
        const std::int64_t size = st.st_size;
        if (q.minSize != -1 && size < q.minSize)
            continue;
        if (q.maxSize != -1 && size > q.maxSize)
            continue;
        if (q.media == kMediaVideo && name.find("-av") != std::string::npos)
            continue;
        if (q.media == kMediaAudioVideo && name.find("-vv") != std::string::npos)
            continue;
        // The digit just before ".avi" tells the streams apart, 1 for main and 2 for sub.
        if (q.stream == kStreamMain && !EndsWith(name, "1.avi"))
            continue;
        if (q.stream == kStreamSub && !EndsWith(name, "2.avi"))
            continue;
        char sizeText[32];
        std::snprintf(sizeText, sizeof sizeText, "%" PRId64, size);
        out.push_back({path, sizeText});
        WriteLog(6, "FindRecFile: %s, nDay=%d", path.c_str(), day.day);
    }
}

int SearchLocalRecFile(const FileQuery& q, const std::vector<SchemeSnapshot>& schemes,
                       std::vector<RecFileItem>& out, const CancelFn& cancel)
{
    out.clear();
    const std::vector<DayVisit> days = WalkDays(q.from, q.to);
    const std::vector<const char*> kinds = KindFolders(q.recType);
    for (const SchemeSnapshot& scheme : schemes) {
        bool matched = false;
        for (const SchemeDevice& d : scheme.devices) {
            // A recorder is known by its address and channel, any other device by its name alone.
            const bool match = (d.devName == q.device.devName && d.devType != DEV_TYPE_NVR) ||
                               (d.ipAddr == q.device.ipAddr && d.devType == DEV_TYPE_NVR &&
                                d.curNvrChannel == q.device.curNvrChannel);
            if (!match)
                continue;
            matched = true;
            for (const DayVisit& day : days)
                for (const std::string& path : scheme.paths)
                    for (const char* kind : kinds) {
                        if (Cancelled(cancel))
                            return kSearchCancelled;
                        FindRecFile(Folder(path, d.folder, kind, day.year, day.month, day.day), day.check, day, q,
                                    out, cancel);
                    }
            // Several entries of a DVS may carry the searched name, so the loop goes on through
            // the rest of the scheme; for other types the first match is enough.
            if (d.devType != DEV_TYPE_DVS)
                break;
        }
        // The first scheme with the device ends the search even when it yielded no file, so
        // kSearchOk with an empty list means "known, nothing recorded".
        if (matched)
            return Cancelled(cancel) ? kSearchCancelled : kSearchOk;
    }
    return kSearchNoScheme;
}

// The step is deliberate in the result: 1,199 stays 1,199 while 1,200 becomes 1,800, so a long
// file fills half an hour of the map.
int CountedSeconds(int seconds) { return seconds >= 1200 ? 1800 : seconds; }

// Started minutes count whole: 61 s marks two. A 300 s file at minute 1438 would need five, but is
// cut to the two left before midnight. A start outside the day or a length of zero or less leaves
// the map untouched, even unsized.
void MarkMinutes(MinuteMap& map, int p, int s, char mark)
{
    if (p < 0 || p >= kMinutesPerDay || s <= 0)
        return;
    int minutes = s / 60 + (s % 60 ? 1 : 0);
    if (p + minutes >= kMinutesPerDay)
        minutes = kMinutesPerDay - p;
    // The map gets its full size at the first mark, with the rest set to kMarkNone.
    if (map.size() < std::size_t(kMinutesPerDay))
        map.resize(kMinutesPerDay, kMarkNone);
    std::fill(map.begin() + p, map.begin() + p + minutes, mark);
}

// Only the last character counts, so "cam12" gives 2, and an empty name gives 0.
int NameChannel(const std::string& devName)
{
    if (devName.empty())
        return 0;
    const char c = devName.back();
    return c >= '0' && c <= '9' ? c - '0' : 0;
}

// Adds to what day already holds, so that several folders can be merged into one map and list.
void ScanDayFolder(const std::string& folder, RecDayInfo& day, char mark, RecLengthCache& lengths,
                   const CancelFn& cancel)
{
    for (const std::string& name : FolderFiles(folder)) {
        if (Cancelled(cancel))
            return;
        if (name.size() < 6 || !EndsWith(name, ".avi"))
            continue;
        int h = 0, m = 0, s = 0;
        NameTime(name, h, m, s);
        const int p = h * 60 + m;
        // Drops names whose digits are no time of day; hour 24 already gives minute 1440.
        if (p >= kMinutesPerDay)
            continue;
        const std::string path = folder + name;
        const int seconds = CountedSeconds(lengths.Seconds(path));
        MarkMinutes(day.map, p, seconds, mark);
        // A file of unknown or zero length is still listed, although it marks nothing.
        RecDayFile f{path, seconds, h * 3600 + m * 60 + s};
        auto baseName = [](const std::string& full) { return full.substr(full.rfind('/') + 1); };
        // Base names are compared, not paths, so files from different folders interleave by time.
        // Equal names keep the order in which they were scanned.
        auto it = std::find_if(day.files.begin(), day.files.end(),
                               [&](const RecDayFile& o) { return baseName(o.path) > name; });
        day.files.insert(it, std::move(f));
    }
}

int SearchLocalRecByDate(RecDayInfo& day, const std::vector<SchemeSnapshot>& schemes, RecLengthCache& lengths,
                         const CancelFn& cancel)
{
    // The order matters: the alarm kinds come last and overwrite the schedule mark of a minute
    // they share.
    static const struct {
        const char* kind;
        char mark;
    } kScans[3] = {{"Schedule", kMarkSchedule}, {"IO", kMarkAlarm}, {"Motion", kMarkAlarm}};
    for (const SchemeSnapshot& scheme : schemes) {
        for (const SchemeDevice& d : scheme.devices) {
            // Empty fields are excluded first, or two devices without a serial would match each
            // other.
            const bool match = (!d.devSN.empty() && d.devSN == day.devSN) ||
                               (!d.ipAddr.empty() && d.ipAddr == day.address);
            if (!match)
                continue;
            if (d.devType != DEV_TYPE_IPC && NameChannel(d.devName) != day.channel)
                continue;
            for (const std::string& path : scheme.paths)
                for (const auto& scan : kScans) {
                    if (Cancelled(cancel))
                        return kSearchCancelled;
                    ScanDayFolder(Folder(path, d.folder, scan.kind, day.year, day.month, day.day), day, scan.mark,
                                  lengths, cancel);
                }
            // One device per scheme, but the outer loop goes on: the day's files may lie under
            // several schemes.
            break;
        }
    }
    // A device that no scheme holds also gives kSearchOk, with nothing added to day.
    return Cancelled(cancel) ? kSearchCancelled : kSearchOk;
}

}  // namespace pb
