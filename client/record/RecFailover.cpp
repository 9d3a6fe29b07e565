// The storage checks of the scheduler's pass: a channel whose path is full
// (too little free space, or a file the disk refused) moves to a path of its
// scheme that has room, stays where it is, or its scheme is switched off;
// and the operator hears of each such event once.
#include <cstdint>
#include <cstring>

#include "app/Log.h"
#include "app/StrFunc.h"
#include "components/blocks/FixedText.h"
#include "live/RtspEvents.h"
#include "platform/StringTable.h"
#include "record/RecFolderTree.h"
#include "record/RecSchemeFields.h"
#include "record/RecSchemeManager.h"
#include "record/RecordHost.h"
#include "record/StorageSpace.h"

namespace {

using fixedtext::Text;

// A path that refused a file is tried again after this long (a recycler
// may free room meanwhile).
constexpr std::int64_t kRefusedRetrySeconds = 60;

enum : UINT {
  kStrPathFullMoved = 39602,
  kStrPathFullSwitchedOff = 39603,
  kStrPathFullKept = 39604,
  kStrChannelsAndMore = 39605,
};
// Channels named in a message before the rest is counted.
constexpr std::size_t kNamedChannels = 8;

}  // namespace

namespace rec {

// Picks the path to use after cur; a cur outside 1..3 counts as 1. With storageScheme 0 the search
// goes forward and ends after path 3, so cur 2 can reach only 3, and 0 means nothing is left.
// Otherwise it wraps: cur 3 tries (3-1+1)%3+1 = 1, then 2, and cur itself comes back when neither
// is usable.
int FailoverTarget(int cur, int storageScheme, const std::array<bool, 3>& usable)
{
    if (cur < 1 || cur > 3)
        cur = 1;
    if (storageScheme == 0) {
        for (int n = cur + 1; n <= 3; ++n)
            if (usable[n - 1])
                return n;
        return 0;
    }
    for (int k = 1; k < 3; ++k) {
        const int n = (cur - 1 + k) % 3 + 1;
        if (usable[n - 1])
            return n;
    }
    return cur;
}

int FailoverTarget(int cur, int storageScheme, bool set1, bool set2, bool set3)
{
    return FailoverTarget(cur, storageScheme, std::array<bool, 3>{set1, set2, set3});
}

// Finds the storage path that contains folder by comparing whole leading path components; 0 means
// none does. The longest match wins, so with /data and /data/disk2 a folder below /data/disk2
// belongs to the second. Of two equal paths the lower number is kept. A folder equal to the path
// itself does not match.
int StoragePathOfFolder(const REC_SCHEME_INFO& s, const std::string& folder)
{
    int best = 0;
    std::size_t bestLen = 0;
    for (int n = 1; n <= 3; ++n) {
        std::string path = FsPath(fixedtext::Text(n == 1 ? s.StoragePath1 : n == 2 ? s.StoragePath2 : s.StoragePath3));
        while (path.size() > 1 && path.back() == '/')
            path.pop_back();
        if (path.empty() || folder.size() <= path.size() || folder.compare(0, path.size(), path) != 0)
            continue;
        // Requires the match to end at a component, or /data would claim /data2/Record. The root
        // path already ends in its slash and needs no such test.
        if (path != "/" && folder[path.size()] != '/')
            continue;
        if (path.size() > bestLen) {
            best = n;
            bestLen = path.size();
        }
    }
    return best;
}

}  // namespace rec

// Judges by the figures held in the pass rather than by a new measurement. A path that is unset,
// absent from pass.free or unreadable has no room.
bool CRecSchemeManager::HasRoom(const Pass& pass, const REC_SCHEME_INFO& s, int n) const
{
    const char* path = rec::StoragePathOf(s, n);
    if (*path == '\0')
        return false;
    const auto it = pass.free.find(Text(path, sizeof s.StoragePath1));
    return it != pass.free.end() && it->second.first && rec::WholeGiB(it->second.second) >= rec::kMinFreeGiB;
}

// Recordings are stopped before the streams are looked at, because CloseIdleStreams passes over a
// channel whose Recording is still set.
void CRecSchemeManager::SwitchOff(REC_SCHEME_INFO& s)
{
    OnStopRecord(s, Text(s.SchemeName), 0);
    s.OnOff = 0;
    CloseIdleStreams(s);
}

// Closes the streams of this scheme's channels that nothing else needs. A channel listed by
// another switched-on scheme is left alone, and so is a stream that is being rendered or recorded
// by schedule or by hand. Channels are the same when both DevName and DevId agree.
void CRecSchemeManager::CloseIdleStreams(const REC_SCHEME_INFO& s)
{
    auto same = [](const DEV_INFO& a, const DEV_INFO& b) {
        return std::strcmp(a.DevName, b.DevName) == 0 && std::strcmp(a.DevId, b.DevId) == 0;
    };
    for (const DEV_INFO& copy : s.lstDevInfo) {
        bool held = false;
        for (const REC_SCHEME_INFO* other : g_lstRecSchemeInfo)
            if (other && other != &s && other->OnOff)
                for (const DEV_INFO& d : other->lstDevInfo)
                    held = held || same(d, copy);
        if (held)
            continue;
        for (DEV_INFO& live : g_lstDevInfo) {
            if (!same(live, copy) || live.Recording)
                continue;
            for (int which : {1, 2}) {
                CRtspEvents* ev = Usable(live, which);
                if (ev && ev->StreamId != 0 && !ev->m_bRenderMedia && !ev->m_bScheduleRec && !ev->m_bManualRec) {
                    WriteLog(6, "CRecSchemeManager: the scheme %s is off; its stream %s of %s is closed",
                             s.SchemeName, which == 1 ? "pRtspEvent1" : "pRtspEvent2", live.DevName);
                    RequestClose(live, which);
                }
            }
        }
    }
}

// Applies the choice of FailoverTarget to one channel and queues the operator's notice. True means
// the channel has a path to go on with, moved or not; false means the whole scheme has been
// switched off.
bool CRecSchemeManager::FailOver(Pass& pass, REC_SCHEME_INFO& s, DEV_INFO& live, int from, bool logKept)
{
    std::array<bool, 3> usable{};
    // The path being left is ruled out whatever its measured space, because a refused file can
    // lead here while that path still reports room.
    for (int n = 1; n <= 3; ++n)
        usable[n - 1] = n != from && HasRoom(pass, s, n);
    const int to = rec::FailoverTarget(from, s.StorageScheme, usable);
    const std::string name = Text(s.SchemeName);
    const std::string full = Text(rec::StoragePathOf(s, from), sizeof s.StoragePath1);
    // Reached with StorageScheme 0 alone, as the wrapping search returns a path number. One
    // channel running out ends the scheme for all its channels, so each of them gets a notice.
    if (to == 0) {
        WriteLog(-2, "CRecSchemeManager: %s is full and no further storage path has room; the scheme %s is switched off",
                 full.c_str(), name.c_str());
        for (const DEV_INFO& copy : s.lstDevInfo)
            m_notices.Add(rec::StorageEvent::kSwitchedOff, name, full, "", Text(copy.DevName),
                          pass.now.civil);
        SwitchOff(s);
        return false;
    }
    const std::string channel = Text(live.DevName);
    if (to == from) {
        if (logKept)
            WriteLog(3, "CRecSchemeManager: DevName=%s, %s is full and no other storage path has room; it stays there",
                     live.DevName, full.c_str());
        m_notices.Add(rec::StorageEvent::kKept, name, full, "", channel, pass.now.civil);
        return true;
    }
    const std::string target = Text(rec::StoragePathOf(s, to), sizeof s.StoragePath1);
    // After a write error, from is the path of the refused file, and the channel may already stand
    // on the target. Then there is nothing to change or log, but the notice is still added.
    if (live.CurStoragePath != to) {
        live.CurStoragePath = to;
        WriteLog(3, "CRecSchemeManager:DevName=%s, %s is full, change the storage disk to path%d (%s)", live.DevName,
                 full.c_str(), to, target.c_str());
    }
    m_notices.Add(rec::StorageEvent::kMoved, name, full, target, channel, pass.now.civil);
    return true;
}

// Treats a refused record file like a full disk. True means there was no refusal for this scheme
// to handle, or the channel has left the refused path; false means the scheme was switched off or
// the channel has to wait on the same path.
bool CRecSchemeManager::MoveOnFromWriteError(Pass& pass, REC_SCHEME_INFO& s, DEV_INFO& live)
{
    // Only the scheme the channel records for takes the refusal up.
    if (!live.Recording || std::strncmp(live.AlarmSchemeName, s.SchemeName, sizeof live.AlarmSchemeName) != 0)
        return true;
    int code = 0;
    for (CRtspEvents* ev : {live.MainStream, live.SubStream})
        if (ev && !ev->m_bScheduleRec)
            if (const int c = ev->TakeScheduleWriteError())
                code = c;
    if (code == 0)
        return true;
    // The path the refused file was written on, which the free-space check
    // may have left for another one meanwhile.
    const std::string folder = Text(live.RecFolder);
    int from = rec::StoragePathOfFolder(s, folder);
    // The folder may lie under none of the scheme's present paths; the current path then stands in
    // for it.
    if (from == 0)
        from = live.CurStoragePath;
    WriteLog(-2, "CRecSchemeManager: DevName=%s, the record file in %s cannot be written on path%d (%s); taken as full",
             live.DevName, folder.c_str(), from, std::strerror(code));
    if (!FailOver(pass, s, live, from))
        return false;
    // The recording has ended; the channel starts again on its next path
    // (the alarm mark, if any, stays for that start).
    live.Recording = 0;
    live.RecSegmentNo = 0;
    std::memset(live.AlarmSchemeName, 0, sizeof live.AlarmSchemeName);
    ReportRecordState(live, 3);
    // With no other path to go to, the channel gets a waiting time: a refusal at civil second 5000
    // is entered as 5060. A channel that moved needs no entry.
    if (live.CurStoragePath == from) {
        m_refusedUntil[RefusedKey(live)] = pass.now.civil + kRefusedRetrySeconds;
        return false;
    }
    return true;
}

// Checks the channel's current path against the pass's measurements and fails over when it is
// short of space. False means the channel cannot record in this pass: no path is set, its path is
// not measured yet, or the scheme was switched off.
bool CRecSchemeManager::CheckStorage(Pass& pass, REC_SCHEME_INFO& s, DEV_INFO& live)
{
    const int cur = live.CurStoragePath;
    const char* path = "";
    if (cur >= 1 && cur <= 3)
        path = rec::StoragePathOf(s, cur);
    else
        WriteLog(3, "CRecSchemeManager: switch current storage path failed. nCurrentStoragePth=%d", cur);
    const std::string name = Text(s.SchemeName);
    if (*path == '\0') {
        if (live.Recording)
            OnStopRecord(s, name, 0);
        // Takes the first path that is set without asking for its free space; that is checked once
        // the channel stands on it.
        for (int n = 1; n <= 3; ++n) {
            if (*rec::StoragePathOf(s, n)) {
                live.CurStoragePath = n;
                return true;
            }
        }
        WriteLog(3, "CRecSchemeManager: All storage path is NULL, DevName=%s record can't begin.", live.DevName);
        return false;
    }
    const std::string p = Text(path, sizeof s.StoragePath1);
    const auto it = pass.free.find(p);
    if (it == pass.free.end())
        return false;  // a path set during this pass: measured at the next one
    const bool readable = it->second.first;
    const std::uint64_t bytes = readable ? it->second.second : 0;  // unreadable: taken as full
    // The full path is logged when the channel finds it full, not on every
    // pass it stays there (an overwrite scheme on one path stays for good).
    const std::string key = FullKey(s, live);
    if (rec::WholeGiB(bytes) >= rec::kMinFreeGiB) {
        // Forgetting the entry once there is room lets the next shortage be logged again.
        m_fullLogged.erase(key);
        return true;
    }
    // try_emplace leaves an existing entry as it was, so the path number of the last logging can
    // still be compared. If 1 is stored and cur is 2, the shortage is logged and 2 stored; the
    // next pass with cur 2 is silent.
    const auto [logged, first] = m_fullLogged.try_emplace(key, cur);
    const bool fresh = first || logged->second != cur;
    logged->second = cur;
    if (fresh && !readable)
        WriteLog(3, "CRecSchemeManager: cannot read the free space of %s; taken as full.", p.c_str());
    if (fresh)
        WriteLog(3, "CRecSchemeManager:The current storage space = %llu Bytes, less than 5G, nCurDisk=%d",
                 static_cast<unsigned long long>(bytes), cur);
    return FailOver(pass, s, live, cur, fresh);
}

// The separator keeps the two parts apart, so scheme "a" with key "bc" differs from scheme "ab"
// with key "c".
std::string CRecSchemeManager::FullKey(const REC_SCHEME_INFO& s, const DEV_INFO& live)
{
    return Text(s.SchemeName) + '\x1f' + RefusedKey(live);
}

void CRecSchemeManager::TellStorageEvent(const rec::StorageEvent& e)
{
    QString channels;
    for (std::size_t i = 0; i < e.channels.size() && i < kNamedChannels; ++i)
        channels += (i ? ", " : "") + GbkToWide(e.channels[i]);
    // Twelve channels give eight names and a remaining count of 4.
    if (e.channels.size() > kNamedChannels)
        channels = LoadStr(kStrChannelsAndMore).arg(channels).arg(e.channels.size() - kNamedChannels);
    const QString scheme = GbkToWide(e.scheme), full = GbkToWide(e.fullPath);
    switch (e.kind) {
    case rec::StorageEvent::kMoved:
        TheRecordHost().WarnOperator(LoadStr(kStrPathFullMoved).arg(scheme, full, channels, GbkToWide(e.toPath)));
        break;
    case rec::StorageEvent::kSwitchedOff:
        TheRecordHost().WarnOperator(LoadStr(kStrPathFullSwitchedOff).arg(scheme, full, channels));
        break;
    case rec::StorageEvent::kKept:
        TheRecordHost().WarnOperator(LoadStr(kStrPathFullKept).arg(scheme, full, channels));
        break;
    }
}
