/*
 * Runs the record scheduler's loop and the parts of a pass that start, move and stop scheduled
 * recordings. A pass reads free space first, then walks the schemes under g_csConfig, then makes
 * the day folders the walk asked for, so a new folder can be used from the next pass on. State
 * that decides what happens next sits on the live DEV_INFO: Recording, AlarmSchemeName and
 * RecSegmentNo are set together in StartOn and cleared together in OnStopRecord. Closing a stream
 * goes through m_closing, which hides the stream from the pass from the request until the UI
 * thread has dealt with it.
 */
#include "record/RecSchemeManager.h"

#include <chrono>
#include <cstring>
#include <map>
#include <vector>

#include "app/AppSettings.h"
#include "app/DeviceRegistry.h"
#include "app/Log.h"
#include "components/blocks/FixedText.h"
#include "live/RtspEvents.h"
#include "platform/WinMessages.h"
#include "record/RecFolderTree.h"
#include "record/RecSchemeFields.h"
#include "record/RecordHost.h"
#include "record/StorageSpace.h"

using rec::LocalTime;

// What a pass posts to the UI thread: a stream the scheduler opened that
// nobody needs any more, and a record state for the trees and the parent.
struct RecCloseRequest {
    // Identifies the channel by value instead of by pointer: the UI thread looks it up again and
    // does nothing if the record has gone meanwhile.
    std::string devId, devName;
    int nvrChannel = 0;
    int which = 0;  // 1 MainStream, 2 SubStream
    // Stream number at the time of the request; CloseStreamOnUi leaves the object alone if it
    // carries another number by then, or if this is 0.
    int streamId = 0;
    // The entry in m_closing to erase once the request is handled.
    std::string key;
};

// Copied out of the channel record while the pass holds the lock, so the UI thread needs no access
// to the record itself.
struct RecStateReport {
    std::string key;
    int channel = 0;
    // StartOn sends 2 for a started recording, OnStopRecord sends 3 for an ended one.
    int state = 0;
};

using rec::StoragePathOf;

namespace {

constexpr UINT WM_REC_CLOSE_STREAM = WM_USER + 3101;
constexpr UINT WM_REC_STATE_REPORT = WM_USER + 3102;
constexpr UINT WM_REC_STORAGE_NOTICE = WM_USER + 3103;
// Pause between the end of one pass and the start of the next, so the real period is this plus the
// length of the pass.
constexpr int kPassMs = 200;

// Day number 8 in a segment stands for every day; other values must equal the clock's day.
bool OnToday(const REC_TIME_INFO& seg, const LocalTime& now)
{
    return seg.DayOfWeek == now.dayOfWeek || seg.DayOfWeek == 8;
}

// Both ends are excluded: a segment from 08:00:00 to 09:00:00 (28800 to 32400) holds from second
// 28801 to 32399, and at 32400 Walk takes its stop branch instead.
bool Inside(const REC_TIME_INFO& seg, const LocalTime& now)
{
    if (!seg.StartTime.IsValid() || !seg.EndTime.IsValid())
        return false;
    const int t = now.SecondOfDay();
    return t > rec::SecondsOfDay(seg.StartTime) && t < rec::SecondsOfDay(seg.EndTime);
}

// Cuts text that is too long at N - 1 bytes; the zero fill keeps the array terminated and leaves
// no rest of an older, longer value.
template <std::size_t N>
void SetText(char (&dst)[N], const std::string& src)
{
    std::memset(dst, 0, N);
    std::memcpy(dst, src.data(), std::min(src.size(), N - 1));
}

using fixedtext::Text;

// The separator keeps neighbouring fields apart: without it, id "a1" with name "2" and id "a" with
// name "12" would give the same key.
std::string CloseKey(const DEV_INFO& d, int which)
{
    return Text(d.DevId) + '\x1f' + Text(d.DevName) + '\x1f' +
           std::to_string(d.CurNVRChannel) + '\x1f' + std::to_string(which);
}

const char* ObjName(int which) { return which == 1 ? "pRtspEvent1" : "pRtspEvent2"; }

}  // namespace

// The window's handler captures this, so the object must stay at its address for as long as the
// window can deliver messages.
CRecSchemeManager::CRecSchemeManager(platform::HWND owner)
    : m_hOwner(owner),
      m_wnd([this](UINT msg, WPARAM wParam, platform::Payload& payload) { return OnMessage(msg, wParam, payload); })
{
}

// The worker uses the members of this class, so it has to be joined here, before they are
// destroyed; a base class destructor would run too late.
CRecSchemeManager::~CRecSchemeManager()
{
    StopAndJoin();
}

void CRecSchemeManager::OnStopRequested()
{
    // Run holds this mutex from its check of StopRequested until it sleeps. Taking it here keeps
    // the notify from falling in between, where it would be lost and the stop would wait out the
    // pause.
    std::lock_guard<std::mutex> lock(m_waitMutex);
    m_waitCv.notify_all();
}

DWORD CRecSchemeManager::Run()
{
    WriteLog(6, "%s", "CRecSchemeManager: Start record thread.");
    while (!StopRequested()) {
        RunPass();
        std::unique_lock<std::mutex> lock(m_waitMutex);
        // The predicate sends a spurious wake-up back to waiting and ends the wait at once if the
        // stop was requested during the pass.
        m_waitCv.wait_for(lock, std::chrono::milliseconds(kPassMs), [this] { return StopRequested(); });
    }
    WriteLog(6, "%s", "CRecSchemeManager:Record thread exit... ...");
    return 0;
}

void CRecSchemeManager::RunPass()
{
    Pass pass;
    // The storage paths in use, read without holding the lock afterwards.
    std::set<std::string> paths;
    {
        std::lock_guard<CCriticalSection> lock(g_csConfig);
        // Paths of switched-off schemes are not read, and the set makes a path shared by several
        // schemes be read once per pass.
        for (const REC_SCHEME_INFO* s : g_lstRecSchemeInfo)
            if (s && s->OnOff)
                for (int n = 1; n <= 3; ++n)
                    if (*StoragePathOf(*s, n))
                        paths.insert(Text(StoragePathOf(*s, n), sizeof s->StoragePath1));
    }
    for (const std::string& p : paths) {
        std::uint64_t bytes = 0;
        const bool ok = rec::CurrentStorageProbe().FreeBytes(rec::FsPath(p), bytes);
        pass.free[p] = {ok, bytes};
    }
    pass.now = rec::CurrentLocalClock().Now();
    // A path whose space could not be read is not reported as having room.
    for (const auto& [path, space] : pass.free)
        if (space.first && rec::WholeGiB(space.second) >= rec::kMinFreeGiB)
            m_notices.PathHasRoom(path);
    {
        std::lock_guard<CCriticalSection> lock(g_csConfig);
        // Points at a local of this function, so it is set just around Walk and cleared before the
        // lock is released.
        m_pass = &pass;
        Walk(pass);
        m_pass = nullptr;
    }
    for (rec::StorageEvent& e : m_notices.Due(pass.now.civil))
        PostMessage(m_wnd.Hwnd(), WM_REC_STORAGE_NOTICE, 0, platform::Payload::Make(std::move(e)));
    // Day folders wanted by this pass, made (or checked) outside the lock.
    std::set<std::string> ready;
    // Wanted folders are checked on each pass, not just when new, so one deleted from outside is
    // made again and one that failed is retried.
    for (const std::string& f : pass.wanted) {
        if (rec::CreateFolderTree(f))
            ready.insert(f);
        else
            WriteLog(3, "CRecSchemeManager: cannot create the record folder %s", f.c_str());
    }
    // Replaces the whole set: a folder that no channel asked for in this pass is no longer ready
    // and has to be asked for again.
    m_readyFolders.swap(ready);
}

bool CRecSchemeManager::FolderReady(Pass& pass, const std::string& folder)
{
    if (folder.empty())
        return false;
    // Queued even when it is ready already, or the swap at the end of the pass would drop it. When
    // the day changes, the new folder is asked for in one pass, made at its end and reported ready
    // in the next; until then a running recording stays in the old folder.
    pass.wanted.insert(folder);
    return m_readyFolders.count(folder) != 0;
}

// The caller holds g_csConfig: both global lists are walked and changed in place.
void CRecSchemeManager::Walk(Pass& pass)
{
    for (DEV_INFO& d : g_lstDevInfo)
        if (d.Recording == 0)
            StartAlarmRec(d);
    const LocalTime& now = pass.now;
    for (REC_SCHEME_INFO* s : g_lstRecSchemeInfo) {
        // A scheme without a name would match the channels that record
        // nothing; it is never run.
        if (!s || s->SchemeName[0] == '\0')
            continue;
        const std::string name = Text(s->SchemeName);
        if (s->OnOff == 0) {
            // Segment 0 means whichever segment the channel records for. This runs on every pass
            // while the scheme is off; after the first stop the channels no longer carry its name
            // and nothing matches.
            OnStopRecord(*s, name, 0);
            continue;
        }
        for (const REC_TIME_INFO& seg : s->lstTimeInfo) {
            if (!OnToday(seg, now))
                continue;
            if (Inside(seg, now)) {
                // The full length of the segment in seconds, whatever the time is now: 08:00:00 to
                // 09:30:00 gives 5400.
                const int total = rec::SecondsOfDay(seg.EndTime) - rec::SecondsOfDay(seg.StartTime);
                // The scheme holds copies of its channels, while streams and recording state
                // belong to the record in g_lstDevInfo, so each copy is paired with its live
                // record.
                for (DEV_INFO& copy : s->lstDevInfo)
                    for (DEV_INFO& live : g_lstDevInfo)
                        if (DeviceRegistry::SameChannel(copy, live))
                            ChannelStep(pass, *s, seg, total, copy, live);
            } else if (seg.StartTime.IsValid() && seg.EndTime.IsValid() &&
                       now.SecondOfDay() >= rec::SecondsOfDay(seg.EndTime)) {
                // Reached on each pass after the segment's end, so the number matters: with
                // segment 1 until 12:00 and segment 2 from 13:00, the call for segment 1 at 14:00
                // must not end the recording of segment 2.
                OnStopRecord(*s, name, seg.TimeDuration);
            }
        }
    }
}

// One channel within a running segment. The checks come first and may skip the channel; then a
// recording channel is moved to a new folder or has its alarm recording ended, and an idle one is
// prepared and perhaps started.
void CRecSchemeManager::ChannelStep(Pass& pass, REC_SCHEME_INFO& s, const REC_TIME_INFO& seg, int total,
                                    DEV_INFO& copy, DEV_INFO& live)
{
    // Switched off earlier in this pass (its last path filled): nothing
    // more is started or opened for it.
    if (s.OnOff == 0)
        return;
    const char* type = rec::RecordTypeName(s.StartType);
    if (!type) {
        WriteLog(3, "%s", "CRecSchemeManager: The record start type not find. can't crate record storage folder.");
        return;
    }
    // Comes before the storage checks, so the stream is kept open even on a pass where those skip
    // the channel.
    if (s.StartType == 1 || s.StartType == 2)
        KeepPreRecordStream(s, live);
    if (!MoveOnFromWriteError(pass, s, live))
        return;
    if (!CheckStorage(pass, s, live))
        return;

    std::string folder;
    // Read after the two checks above, since a failover in them can change the current path. A
    // number outside 1..3 or an unset path leaves the folder empty, which is never ready: nothing
    // starts, and a running file stays where it is.
    const char* path = live.CurStoragePath >= 1 && live.CurStoragePath <= 3 ? StoragePathOf(s, live.CurStoragePath) : "";
    if (*path == '\0')
        WriteLog(3, "%s", "CRecSchemeManager: Have't find current storage path.");
    else
        folder = rec::DayFolder(rec::FsPath(Text(path, sizeof s.StoragePath1)), rec::DeviceFolderName(live), type, pass.now.year,
                                pass.now.month, pass.now.day);
    const bool ready = FolderReady(pass, folder);

    if (live.Recording) {
        // Only the scheme the channel records for moves its file; another
        // scheme holding the same channel would pull it to its own folder.
        if (std::strncmp(live.AlarmSchemeName, s.SchemeName, sizeof live.AlarmSchemeName) != 0)
            return;
        // A new day or another storage path: the file goes on in the new
        // folder once it exists.
        if (ready && folder != live.RecFolder) {
            WriteLog(6, "%s", "CRecSchemeManager:Change the storage path... ...");
            // Must be stored along with the restart, or the next pass would see a difference again
            // and restart the file every time.
            SetText(live.RecFolder, folder);
            RestartFileInFolder(live, total, s.RecFileTime, folder);
        }
        // An alarm recording begun at second 1000 with DetRecTime 60 ends on the first pass at or
        // after second 1060.
        if ((s.StartType == 1 || s.StartType == 2) && live.AlarmRecStart.IsValid() &&
            pass.now.civil >= rec::CivilFromOle(live.AlarmRecStart) + s.DetRecTime)
            OnStopAlmRecord(live, s.StartType);
        return;
    }

    // Set before the start type is looked at, so an idle channel of an alarm scheme also carries
    // its stream type and folder.
    live.RecordingStreamType = s.RecStreamType;
    SetText(live.RecFolder, folder);
    SetText(copy.RecFolder, folder);
    // Start type 0 alone is started by the clock.
    if (s.StartType != 0 || !ready)
        return;
    const auto refused = m_refusedUntil.find(RefusedKey(live));
    if (refused != m_refusedUntil.end()) {
        if (pass.now.civil < refused->second)
            return;  // the disk refused this path a moment ago
        m_refusedUntil.erase(refused);
    }
    StartIdleSchedule(pass, s, seg, total, copy, live, folder);
}

// Stream number 0 stands for neither stream: a refusal concerns the channel as a whole.
std::string CRecSchemeManager::RefusedKey(const DEV_INFO& live) { return CloseKey(live, 0); }

// Gives null for a stream whose close is queued, so the pass does not start a recording on an
// object the UI thread is about to stop.
CRtspEvents* CRecSchemeManager::Usable(DEV_INFO& live, int which) const
{
    CRtspEvents* ev = which == 1 ? live.MainStream : live.SubStream;
    if (!ev || ClosePending(live, which))
        return nullptr;
    return ev;
}

// Chooses the stream to record from. If none delivers data yet it just returns, and the next pass
// tries again.
void CRecSchemeManager::StartIdleSchedule(Pass&, REC_SCHEME_INFO& s, const REC_TIME_INFO& seg, int total,
                                          DEV_INFO& copy, DEV_INFO& live, const std::string& folder)
{
    // With a nonzero login type stream type 0 is used whatever the scheme says, as the scheme
    // rules do when they build a scheme.
    const int wanted = g_nLoginType != 0 ? 0 : s.RecStreamType;
    CRtspEvents* ev1 = Usable(live, 1);
    CRtspEvents* ev2 = Usable(live, 2);
    if (live.Watching == 1) {
        // A watched DVS records from its shown main stream object, whatever type the scheme wants.
        if (live.DevType == DEV_TYPE_DVS) {
            if (ev1 && ev1->Shown()) {
                if (ev1->m_bDataReceived)
                    StartOn(s, seg, total, live, ev1, 1, live.WatchStreamType, folder);
                else
                    WriteLog(6, "CRecSchemeManager:Havn't receive media param, DevName=%s , waiting for record.",
                             live.DevName);
            }
            return;
        }
        if (live.DevType != DEV_TYPE_IPC && live.DevType != DEV_TYPE_NVR)
            return;
        // The viewer already shows the wanted type, so that stream is shared and no second one is
        // opened, even while it has no data. If the types differ, control falls through to the
        // stream-type path.
        if (wanted == live.WatchStreamType) {
            for (int which : {1, 2}) {
                CRtspEvents* ev = which == 1 ? ev1 : ev2;
                if (ev && ev->Shown() && ev->m_bDataReceived) {
                    StartOn(s, seg, total, live, ev, which, live.WatchStreamType, folder);
                    return;
                }
            }
            WriteLog(6, "CRecSchemeManager:Have't find media render stream, record refued.DevName=%s", live.DevName);
            return;
        }
    }
    // The stream-type path: a stream of the wanted type, opened here when no
    // object carries it.
    const bool carried = (ev1 && ev1->m_nStreamType == wanted) || (ev2 && ev2->m_nStreamType == wanted);
    // ev1 and ev2 were read before this call, so an object it creates is picked up on a later pass
    // at the earliest.
    if (!carried)
        AddWatch(&copy, wanted, 0, 0);
    for (int which : {1, 2}) {
        CRtspEvents* ev = which == 1 ? ev1 : ev2;
        if (ev && ev->m_nStreamType == wanted && ev->m_bDataReceived) {
            StartOn(s, seg, total, live, ev, which, wanted, folder);
            return;
        }
    }
    WriteLog(3, "CRecSchemeManager:DevName=%s waiting record stream", live.DevName);
}

bool CRecSchemeManager::StartOn(REC_SCHEME_INFO& s, const REC_TIME_INFO& seg, int total, DEV_INFO& live,
                                CRtspEvents* ev, int which, int streamTypeAfter, const std::string& folder)
{
    ev->SetRecording(s.RecAudio);
    const int fileId = ev->StartRecord(ev->StreamId, total, s.RecFileTime, folder.c_str(), 0);
    // On failure the live record is left unchanged: the channel still counts as idle and the next
    // pass tries again.
    if (fileId <= 0) {
        WriteLog(3, "CRecSchemeManager:%s start record failed, error=%d, StreamId=%ld, DevName=%s, SavePath=%s",
                 ObjName(which), fileId, static_cast<long>(ev->StreamId.load()), live.DevName, folder.c_str());
        return false;
    }
    live.RecordingStreamType = streamTypeAfter;
    live.Recording = 1;
    // OnStopRecord finds the recording by this segment number and the scheme name below; both must
    // be set when Recording is.
    live.RecSegmentNo = seg.TimeDuration;
    SetText(live.AlarmSchemeName, Text(s.SchemeName));
    ReportRecordState(live, 2);
    WriteLog(6, "CRecSchemeManager:%s start record success, FileId=%ld, DevName=%s, SavePath=%s", ObjName(which),
             static_cast<long>(fileId), live.DevName, folder.c_str());
    return true;
}

void CRecSchemeManager::RestartFileInFolder(DEV_INFO& live, int total, int perFile, const std::string& folder)
{
    // Restarts the first stream marked as recording for the schedule, main before sub, and stops
    // there.
    for (int which : {1, 2}) {
        CRtspEvents* ev = Usable(live, which);
        if (!ev || !ev->m_bScheduleRec)
            continue;
        ev->StopRecordFile();
        const int fileId = ev->StartRecord(ev->StreamId, total, perFile, folder.c_str(), 5);
        WriteLog(6, "CRecSchemeManager:%s reset record, FileId = %ld, DevName = %s, SavePath=%s", ObjName(which),
                 static_cast<long>(fileId), live.DevName, folder.c_str());
        return;
    }
    WriteLog(3, "%s", "CRecSchemeManager: Have't find RtspEvent is record.");
}

// Ends the recordings this scheme started on its channels; a positive segmentNo limits that to one
// segment. Channels recording under another scheme's name are left alone.
void CRecSchemeManager::OnStopRecord(REC_SCHEME_INFO& scheme, const std::string& name, int segmentNo)
{
    if (name.empty())
        return;
    for (const DEV_INFO& copy : scheme.lstDevInfo) {
        for (DEV_INFO& live : g_lstDevInfo) {
            if (!DeviceRegistry::SameChannel(copy, live) || name != live.AlarmSchemeName)
                continue;
            if (segmentNo > 0 && segmentNo != live.RecSegmentNo)
                continue;
            if (segmentNo > 0)
                WriteLog(6, "CRecSchemeManager:pRtspEvent2 stop record, szSchemeName = %s,nTime=%d", name.c_str(),
                         segmentNo);
            for (int which : {1, 2}) {
                CRtspEvents* ev = Usable(live, which);
                if (!ev)
                    continue;
                const char* objName = which == 1 ? "RtspEvent1" : "RtspEvent2";
                if (ev->StreamId != 0 && ev->m_bScheduleRec) {
                    WriteLog(6, "CRecSchemeManager::OnStopRecord(): %s Stop Record, DevName=%s", objName, live.DevName);
                    ev->StopRecord();
                }
                // Asked after StopRecord, because a stream that still records counts as in use.
                // One that something else uses stays open.
                if (ev->StreamId != 0 && !ev->InUse()) {
                    WriteLog(6, "CRecSchemeManager::OnStopRecord(): %s Stop decoder delete stream id=%d, DevName=%s",
                             objName, ev->StreamId.load(), live.DevName);
                    RequestClose(live, which);
                }
            }
            // Clearing the name and the segment makes later calls for the same scheme pass this
            // channel by.
            live.Recording = 0;
            live.RecSegmentNo = 0;
            live.MotionState = 0;
            live.IoState = 0;
            std::memset(live.AlarmSchemeName, 0, sizeof live.AlarmSchemeName);
            ReportRecordState(live, 3);
        }
    }
}

void CRecSchemeManager::ReportRecordState(const DEV_INFO& dev, int state)
{
    RecStateReport r;
    r.key = Text(dev.IPAddr);  // the node MAC goes in front on the UI thread
    r.channel = DeviceRegistry::ChannelOf(dev);
    r.state = state;
    PostMessage(m_wnd.Hwnd(), WM_REC_STATE_REPORT, 0, platform::Payload::Make(std::move(r)));
}

void CRecSchemeManager::RequestClose(DEV_INFO& live, int which)
{
    CRtspEvents* ev = which == 1 ? live.MainStream : live.SubStream;
    RecCloseRequest r;
    r.devId = Text(live.DevId);
    r.devName = Text(live.DevName);
    r.nvrChannel = live.CurNVRChannel;
    r.which = which;
    r.streamId = ev ? ev->StreamId.load() : 0;
    r.key = CloseKey(live, which);
    {
        std::lock_guard<std::mutex> lock(m_closeMutex);
        // The key goes in before the message is posted. The other way round, the UI thread could
        // handle the message and erase the key first, and the late insert would hide the stream
        // for good.
        m_closing.insert(r.key);
    }
    // If the post fails no handler will erase the key, so it is taken back here; it is built anew
    // because r may have been moved from.
    if (!PostMessage(m_wnd.Hwnd(), WM_REC_CLOSE_STREAM, 0, platform::Payload::Make(std::move(r)))) {
        std::lock_guard<std::mutex> lock(m_closeMutex);
        m_closing.erase(CloseKey(live, which));
    }
}

bool CRecSchemeManager::ClosePending(const DEV_INFO& live, int which) const
{
    std::lock_guard<std::mutex> lock(m_closeMutex);
    return !m_closing.empty() && m_closing.count(CloseKey(live, which)) != 0;
}

int CRecSchemeManager::PendingCloses() const
{
    std::lock_guard<std::mutex> lock(m_closeMutex);
    return static_cast<int>(m_closing.size());
}

// Runs on the UI thread. A payload that does not hold the expected type is ignored.
LRESULT CRecSchemeManager::OnMessage(UINT msg, WPARAM, platform::Payload& payload)
{
    if (msg == WM_REC_CLOSE_STREAM) {
        if (const RecCloseRequest* r = payload.Get<RecCloseRequest>())
            CloseStreamOnUi(*r);
        return 0;
    }
    if (msg == WM_REC_STORAGE_NOTICE) {
        if (const rec::StorageEvent* e = payload.Get<rec::StorageEvent>())
            TellStorageEvent(*e);
        return 0;
    }
    if (msg == WM_REC_STATE_REPORT) {
        const RecStateReport* r = payload.Get<RecStateReport>();
        if (!r)
            return 0;
        RecordHost& host = TheRecordHost();
        std::string key = host.NodeMac() + ":" + r->key;
        if (key.size() > 259)
            key.resize(259);
        host.ReportDeviceState(key, r->channel, r->state);
        host.RefreshAllDevIcons();
        if (platform::HWND page = host.StrategyPageHwnd())
            PostMessage(page, WM_RECORD_STATE_CHANGED, 0);
        return 0;
    }
    return 0;
}

void CRecSchemeManager::CloseStreamOnUi(const RecCloseRequest& r)
{
    DeviceRegistry::Shared().ForEachLocked([&r](DEV_INFO& d) {
        // True goes on to the next record, false ends the search at the first match.
        if (r.devId != d.DevId || r.devName != d.DevName || r.nvrChannel != d.CurNVRChannel)
            return true;
        CRtspEvents* ev = r.which == 1 ? d.MainStream : d.SubStream;
        // Taken meanwhile by a pane, the alarm linkage player, the relay or
        // another recording: the stream stays.
        if (ev && ev->StreamId == r.streamId && r.streamId != 0 && !ev->InUse()) {
            ev->StopStream();
            ev->CloseAllDecoder();
            (r.which == 1 ? d.MainStreamId : d.SubStreamId) = 0;
        }
        return false;
    });
    // Done last and in every case, also when the channel was not found or its stream stayed, since
    // the pass ignores the stream as long as the key is there.
    std::lock_guard<std::mutex> lock(m_closeMutex);
    m_closing.erase(r.key);
}
