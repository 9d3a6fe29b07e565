/*
 * Frees space for overwrite schemes by removing record days in date order. Each pass works on its
 * own copy of the scheme settings, sums the free space of a scheme's file systems and, if that is
 * short, collects the day folders found there, including those of other overwrite schemes. It
 * deletes one date at a time and measures again before taking the next. When that does not free
 * enough, a message to the object's window carries the scheme name to OnMessage, which tells the
 * operator.
 */
#include "record/RecFileManager.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <set>

#include "app/ConfigRecords.h"
#include "app/Log.h"
#include "app/StrFunc.h"
#include "components/blocks/FixedText.h"
#include "components/recorder/RecordFileRegistry.h"
#include "platform/StringTable.h"
#include "platform/WinMessages.h"
#include "record/RecClock.h"
#include "record/RecFolderTree.h"
#include "record/RecordHost.h"
#include "record/StorageSpace.h"

namespace fs = std::filesystem;

namespace {

constexpr UINT WM_REC_SPACE_WARNING = WM_USER + 3103;
constexpr int kPassMs = 5000;
constexpr std::uint64_t kWantedGiB = 20;
constexpr UINT kStrOnlyTodayLeft = 39601;

struct SchemeView {
    std::string name;
    std::vector<std::string> paths;  // the paths that are set, in order
    std::vector<std::string> deviceFolders;
};

// The number a folder name starts with; 0 when it starts with no digit.
int LeadingNumber(const std::string& name)
{
    // Reads "05" as 5 and "12abc" as 12. The loop stops once n exceeds 100000, so the largest
    // result is 1000009 and a long run of digits cannot overflow the int.
    int n = 0;
    for (char c : name) {
        if (c < '0' || c > '9' || n > 100000)
            break;
        n = n * 10 + (c - '0');
    }
    return n;
}

// Lists the numbered sub-folders by value, so 2 comes before 10, which sorting by name would
// reverse. Links to folders are left out, which keeps the walk inside the tree. A missing or
// unreadable dir does not throw; the list holds what was read until then.
std::vector<std::pair<int, fs::path>> NumberedDirs(const fs::path& dir)
{
    std::vector<std::pair<int, fs::path>> out;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code sec;
        if (!it->is_directory(sec) || it->is_symlink(sec))
            continue;
        const int n = LeadingNumber(it->path().filename().string());
        if (n > 0)
            out.emplace_back(n, it->path());
    }
    std::sort(out.begin(), out.end());
    return out;
}

// fs::remove refuses a folder that still has entries, so a year or month folder holding other
// files stays and is logged with ret=0.
void RemoveEmpty(const fs::path& dir)
{
    std::error_code ec;
    const bool done = fs::remove(dir, ec);
    WriteLog(6, "Remove empty directory: %s, ret=%d", dir.c_str(), done ? 1 : 0);
}

// Both sides are resolved first, so ".." parts and links cannot disguise where p really lies. The
// added slash keeps /data2/x out of /data, and the size test means the root itself does not count
// as inside.
bool Inside(const fs::path& p, const fs::path& root)
{
    std::error_code ec;
    const std::string c = fs::weakly_canonical(p, ec).string();
    if (ec)
        return false;
    const std::string r = fs::weakly_canonical(root, ec).string();
    if (ec || r.empty())
        return false;
    const std::string prefix = r.back() == '/' ? r : r + "/";
    return c.size() > prefix.size() && c.compare(0, prefix.size(), prefix) == 0;
}

// Resolved names let DeleteContents recognise an open file even when it was opened under a
// different spelling of its path.
std::set<std::string> OpenFilesCanonical()
{
    std::set<std::string> out;
    for (const std::string& f : recorder::OpenRecordFiles()) {
        std::error_code ec;
        out.insert(fs::weakly_canonical(f, ec).string());
    }
    return out;
}

// Deletes the contents of dir; false when something stayed.
bool DeleteContents(const fs::path& dir, const std::set<std::string>& open)
{
    bool all = true;
    std::error_code ec;
    // The entries are gathered before anything is deleted, because a directory iterator gives no
    // guarantee about entries removed while it runs.
    std::vector<fs::path> entries;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        entries.push_back(it->path());
    if (ec)
        return false;
    for (const fs::path& p : entries) {
        std::error_code sec;
        // symlink_status looks at the link itself, so a link to a folder is not descended into; it
        // goes on to the file branch, where the link alone is removed.
        const fs::file_status st = fs::symlink_status(p, sec);
        if (fs::is_directory(st)) {
            // The recursive call stands on the left of && so that it still runs after an earlier
            // entry has failed.
            all = DeleteContents(p, open) && all;
            if (fs::remove(p, sec))
                WriteLog(6, "CRecFileManager: remove directory = %s", p.c_str());
            else
                all = false;
            continue;
        }
        std::error_code cec;
        if (open.count(fs::weakly_canonical(p, cec).string())) {
            WriteLog(6, "CRecFileManager: delete file failed = %s . the file is being written", p.c_str());
            all = false;
            continue;
        }
        if (fs::remove(p, sec)) {
            WriteLog(6, "CRecFileManager: delete file = %s", p.c_str());
        } else {
            WriteLog(3, "CRecFileManager: delete file failed = %s . error code %d ", p.c_str(), sec.value());
            all = false;
        }
    }
    return all;
}

}  // namespace

namespace rec {

// Walks type, device, year, month and day, and collects each day folder whose numbers form a real
// date. A missing device or type folder just yields no entries.
std::vector<RecordDay> FindRecordDays(const std::string& storagePath, const std::vector<std::string>& deviceFolders)
{
    std::vector<RecordDay> out;
    if (storagePath.empty())
        return out;
    for (const char* type : {"Schedule", "Motion", "IO"}) {
        for (const std::string& dev : deviceFolders) {
            const fs::path base = fs::path(storagePath) / "Record" / dev / "Local" / type;
            for (const auto& [year, yearDir] : NumberedDirs(base)) {
                if (year >= 2100)
                    continue;
                const auto months = NumberedDirs(yearDir);
                if (months.empty()) {
                    RemoveEmpty(yearDir);
                    continue;
                }
                for (const auto& [month, monthDir] : months) {
                    const auto days = NumberedDirs(monthDir);
                    if (days.empty()) {
                        RemoveEmpty(monthDir);
                        continue;
                    }
                    for (const auto& [day, dayDir] : days) {
                        // CivilDate gives -1 for something like 2023/2/30 or month 13, and such
                        // folders are neither listed nor deleted.
                        const std::int64_t date = CivilDate(year, month, day);
                        if (date >= 0)
                            out.push_back(RecordDay{date, dayDir.string()});
                    }
                }
            }
        }
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const RecordDay& a, const RecordDay& b) { return a.date < b.date; });
    return out;
}

bool DeleteDayFolder(const std::string& folder, const std::string& storagePath)
{
    if (!Inside(folder, storagePath)) {
        WriteLog(3, "CRecFileManager: %s lies outside its storage path; left alone", folder.c_str());
        return false;
    }
    std::error_code ec;
    // A day folder that is itself a link is unlinked here, before DeleteContents could open it and
    // empty the link's target.
    if (fs::is_symlink(fs::symlink_status(folder, ec))) {
        fs::remove(folder, ec);
        return !ec;
    }
    // The result can be ignored, since the fs::remove below fails while anything is left in the
    // folder and so decides the outcome.
    DeleteContents(folder, OpenFilesCanonical());
    if (fs::remove(folder, ec)) {
        WriteLog(6, "CRecFileManager: remove directory = %s", folder.c_str());
        return true;
    }
    WriteLog(3, "CRecFileManager: remove directory failed = %s . error code %d", folder.c_str(), ec.value());
    return false;
}

}  // namespace rec

CRecFileManager::CRecFileManager(platform::HWND owner)
    : m_hOwner(owner),
      m_wnd([this](UINT msg, WPARAM wParam, platform::Payload& payload) { return OnMessage(msg, wParam, payload); })
{
}

CRecFileManager::~CRecFileManager()
{
    // The worker uses the window, mutex and condition variable, so it has to be joined before
    // these members are destroyed.
    StopAndJoin();
}

void CRecFileManager::OnStopRequested()
{
    // Holding the mutex keeps the notification from falling between the worker's test of
    // StopRequested and its sleep; a stop lost there would wait out the full 5 seconds.
    std::lock_guard<std::mutex> lock(m_waitMutex);
    m_waitCv.notify_all();
}

DWORD CRecFileManager::Run()
{
    WriteLog(6, "%s", "CRecFileManager: Start record file manager thread.");
    while (!StopRequested()) {
        RunPass();
        std::unique_lock<std::mutex> lock(m_waitMutex);
        m_waitCv.wait_for(lock, std::chrono::milliseconds(kPassMs), [this] { return StopRequested(); });
    }
    return 0;
}

namespace {

// Free bytes of the distinct file systems of the paths (an unreadable one
// counts 0), and their identities.
std::uint64_t FreeOfVolumes(const std::vector<std::string>& paths, std::set<std::string>* volumes)
{
    std::uint64_t sum = 0;
    std::set<std::string> seen;
    for (const std::string& p : paths) {
        std::uint64_t id = 0;
        // Paths on one file system count once: two paths on a disk with 12 GiB free give 12, not
        // 24. A path whose volume cannot be identified is keyed by its own text, and the prefixes
        // keep the two kinds of key apart.
        const std::string key = rec::CurrentStorageProbe().VolumeId(p, id) ? "dev:" + std::to_string(id) : "path:" + p;
        if (!seen.insert(key).second)
            continue;
        std::uint64_t bytes = 0;
        if (rec::CurrentStorageProbe().FreeBytes(p, bytes))
            sum += bytes;
        else
            WriteLog(3, "CRecFileManager: cannot read the free space of %s; counted as 0", p.c_str());
    }
    if (volumes)
        *volumes = seen;
    return sum;
}

// Must build the same key as FreeOfVolumes, because RunPass looks it up in the set filled there.
std::string VolumeKey(const std::string& p)
{
    std::uint64_t id = 0;
    return rec::CurrentStorageProbe().VolumeId(p, id) ? "dev:" + std::to_string(id) : "path:" + p;
}

}  // namespace

void CRecFileManager::RunPass()
{
    std::vector<SchemeView> schemes;
    {
        std::lock_guard<CCriticalSection> lock(g_csConfig);
        for (const REC_SCHEME_INFO* s : g_lstRecSchemeInfo) {
            if (!s || s->OnOff == 0 || s->StorageScheme != 1)
                continue;
            SchemeView v;
            v.name = fixedtext::Text(s->SchemeName);
            for (const char* p : {s->StoragePath1, s->StoragePath2, s->StoragePath3})
                if (*p)
                    v.paths.push_back(rec::FsPath(fixedtext::Text(p, sizeof s->StoragePath1)));
            std::set<std::string> folders;
            for (const DEV_INFO& d : s->lstDevInfo)
                if (folders.insert(rec::DeviceFolderName(d)).second)
                    v.deviceFolders.push_back(rec::DeviceFolderName(d));
            schemes.push_back(std::move(v));
        }
    }
    const rec::LocalTime now = rec::CurrentLocalClock().Now();
    const std::int64_t today = rec::CivilDate(now.year, now.month, now.day);
    for (const SchemeView& s : schemes) {
        if (StopRequested())
            return;
        std::set<std::string> volumes;
        std::uint64_t free = FreeOfVolumes(s.paths, &volumes);
        // A scheme without paths sums to 0 free bytes, so it is skipped here rather than taken for
        // a full one.
        if (s.paths.empty() || rec::WholeGiB(free) >= kWantedGiB)
            continue;
        // Every day folder on these file systems, of every overwrite scheme.
        std::vector<std::pair<rec::RecordDay, std::string>> days;
        for (const SchemeView& t : schemes)
            for (const std::string& p : t.paths)
                if (volumes.count(VolumeKey(p)))
                    for (rec::RecordDay& d : rec::FindRecordDays(p, t.deviceFolders))
                        days.emplace_back(std::move(d), p);
        std::stable_sort(days.begin(), days.end(),
                         [](const auto& a, const auto& b) { return a.first.date < b.first.date; });
        std::size_t i = 0;
        // Today is excluded by the strict comparison with its midnight. The space is tested
        // between dates, not between folders, so all channels lose the same day together. The
        // inner loop moves i on even when a folder cannot be deleted, so the loop ends.
        while (i < days.size() && days[i].first.date < today && rec::WholeGiB(free) < kWantedGiB) {
            const std::int64_t date = days[i].first.date;
            WriteLog(6, "CRecFileManager:the storage space less than 20G,delete the old record file...diskFreeBytes=%llu",
                     static_cast<unsigned long long>(free));
            for (; i < days.size() && days[i].first.date == date; ++i) {
                WriteLog(6, "delete %s", days[i].first.folder.c_str());
                rec::DeleteDayFolder(days[i].first.folder, days[i].second);
            }
            free = FreeOfVolumes(s.paths, nullptr);
        }
        if (rec::WholeGiB(free) >= kWantedGiB)
            continue;
        // Only today (or nothing) is left: today's recordings are kept.
        if (m_warned[s.name] != today) {
            m_warned[s.name] = today;
            WriteLog(2, "CRecFileManager: scheme %s has less than 20 GiB free and only today's recordings left; "
                        "nothing more is deleted", s.name.c_str());
            // Posted rather than shown here, so that the worker does not call the operator's
            // interface itself.
            PostMessage(m_wnd.Hwnd(), WM_REC_SPACE_WARNING, 0, platform::Payload::Make(s.name));
        }
    }
}

LRESULT CRecFileManager::OnMessage(UINT msg, WPARAM, platform::Payload& payload)
{
    if (msg != WM_REC_SPACE_WARNING)
        return 0;
    if (const std::string* name = payload.Get<std::string>()) {
        QString wide;
        AnsiToWide(*name, wide);
        TheRecordHost().WarnOperator(LoadStr(kStrOnlyTodayLeft).arg(wide));
    }
    return 0;
}
