// The alarm recordings and the pre-record streams of alarm schemes: parts of
// the scheduler's pass.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "app/DeviceRegistry.h"
#include "app/Log.h"
#include "components/blocks/FixedText.h"
#include "components/devctrl/IDeviceControl.h"
#include "live/RtspEvents.h"
#include "record/RecClock.h"
#include "record/RecFolderTree.h"
#include "record/RecSchemeFields.h"
#include "record/RecSchemeManager.h"

namespace {

// A DayOfWeek of 8 in a segment matches whatever day it is.
bool OnToday(const REC_TIME_INFO& seg, int dayOfWeek) { return seg.DayOfWeek == dayOfWeek || seg.DayOfWeek == 8; }

using fixedtext::Text;

// Ties the scheme's start type to the mark it answers: type 1 needs MotionState 14, type 2 needs
// IoState 15 or 16. Schemes of other types never match, so the alarm start passes over them.
bool Marked(const REC_SCHEME_INFO& s, const DEV_INFO& d)
{
    return (s.StartType == 1 && d.MotionState == 14) || (s.StartType == 2 && (d.IoState == 15 || d.IoState == 16));
}

}  // namespace

// Starts at most one recording for a marked channel: the first scheme that answers the mark, has a
// segment open now and lists the channel decides. Once that channel is found, a failure ends the
// whole search instead of trying the next scheme. The marks are not changed here, so a later call
// can try again.
void CRecSchemeManager::StartAlarmRec(DEV_INFO& dev)
{
    if (dev.MotionState != 14 && dev.IoState != 15 && dev.IoState != 16)
        return;
    // Within a pass its own time is used, so the segment test, the day folder and the stored start
    // time agree even when the clock moves on meanwhile.
    const rec::LocalTime now = m_pass ? m_pass->now : rec::CurrentLocalClock().Now();
    for (REC_SCHEME_INFO* s : g_lstRecSchemeInfo) {
        if (!s || s->OnOff == 0 || s->SchemeName[0] == '\0' || !Marked(*s, dev))
            continue;
        for (const REC_TIME_INFO& seg : s->lstTimeInfo) {
            if (!OnToday(seg, now.dayOfWeek) || !seg.StartTime.IsValid() || !seg.EndTime.IsValid())
                continue;
            const int t = now.SecondOfDay();
            // Both ends are exclusive. For 08:00:00 to 09:00:00, that is 28800 to 32400, recording
            // can start from second 28801 to 32399. A segment whose end is not later than its
            // start matches nothing.
            if (!(rec::SecondsOfDay(seg.StartTime) < t && rec::SecondsOfDay(seg.EndTime) > t))
                continue;
            // The scheme keeps its own record of the channel. The day folder is read from that
            // copy, while the streams and the recording state belong to dev.
            for (DEV_INFO& copy : s->lstDevInfo) {
                if (!DeviceRegistry::SameChannel(copy, dev))
                    continue;
                int which = 0;
                CRtspEvents* ev = nullptr;
                // The main stream is tried first, but the stream type decides, so either slot may
                // serve. A stream that has received no data yet is passed over.
                for (int w : {1, 2}) {
                    CRtspEvents* e = w == 1 ? dev.MainStream : dev.SubStream;
                    if (e && e->m_nStreamType == s->RecStreamType && e->m_bDataReceived) {
                        ev = e;
                        which = w;
                        break;
                    }
                }
                if (!ev) {
                    WriteLog(3, "%s",
                             "CRecSchemeManager::StartAlarmRec(): Start alarm record failed. haven't find RtspEvnt.");
                    return;
                }
                // Before the segment walk has built the channel's day folder,
                // the alarm builds it rather than record into no folder.
                std::string folder = Text(copy.RecFolder);
                if (folder.empty()) {
                    // Only storage paths 1 to 3 are looked up; another number gives an empty path,
                    // which ends the attempt below.
                    const char* path =
                        dev.CurStoragePath >= 1 && dev.CurStoragePath <= 3 ? rec::StoragePathOf(*s, dev.CurStoragePath) : "";
                    const char* type = rec::RecordTypeName(s->StartType);
                    if (*path == '\0' || !type) {
                        WriteLog(3, "%s", "CRecSchemeManager: Have't find current storage path.");
                        return;
                    }
                    folder = rec::DayFolder(rec::FsPath(Text(path, sizeof s->StoragePath1)), rec::DeviceFolderName(dev), type,
                                            now.year, now.month, now.day);
                }
                if (m_pass && !FolderReady(*m_pass, folder))
                    return;  // made after this pass; the mark stays and the next pass starts
                const char* objName = which == 1 ? "pRtspEvent1" : "pRtspEvent2";
                ev->SetRecording(s->RecAudio);
                const int fileId = ev->StartRecord(ev->StreamId, s->DetRecTime, s->RecFileTime, folder.c_str(),
                                                   s->PreRecTime);
                // Only a positive id counts as started. Returning here, before dev is changed,
                // keeps the channel from being shown as recording when it is not.
                if (fileId <= 0) {
                    WriteLog(3,
                             "CRecSchemeManager::StartAlarmRec():%s start alarm record failed.error=%d, StreamId=%ld, "
                             "DevName=%s, SavePath=%s",
                             objName, fileId, static_cast<long>(ev->StreamId.load()), dev.DevName, folder.c_str());
                    return;
                }
                WriteLog(6, "CRecSchemeManager::StartAlarmRec():%s start alarm record success. DevName=%s, SavePath=%s",
                         objName, dev.DevName, folder.c_str());
                WriteLog(6, "CRecSchemeManager::StartAlarmRec(): Create IFrame, lAuxPtzId=%ld",
                         static_cast<long>(dev.AuxPtzId));
                // The second argument swaps 0 and 1: a WatchStreamType of 0 asks with 1, and 1
                // asks with 0.
                if (dev.AuxPtz)
                    dev.AuxPtz->RequestIFrame(dev.AuxPtzId, 1 - dev.WatchStreamType);
                dev.Recording = 1;
                // The folder this recording writes to, so the folder check of
                // the following passes compares with it.
                std::memset(dev.RecFolder, 0, sizeof dev.RecFolder);
                // The field was zeroed and at most its size less one is copied, so the text stays
                // terminated; a longer path is cut. The scheme name below is handled the same way.
                std::memcpy(dev.RecFolder, folder.data(), std::min(folder.size(), sizeof dev.RecFolder - 1));
                dev.RecordingStreamType = s->RecStreamType;
                dev.AlarmRecStart = now.ToOle();
                std::memset(dev.AlarmSchemeName, 0, sizeof dev.AlarmSchemeName);
                std::memcpy(dev.AlarmSchemeName, s->SchemeName, strnlen(s->SchemeName, sizeof dev.AlarmSchemeName - 1));
                dev.RecSegmentNo = seg.TimeDuration;
                // Reported last, when the record already holds the folder, stream type, start time
                // and scheme name of this recording.
                ReportRecordState(dev, 2);
                return;
            }
        }
    }
}

// Stops the alarm recording of a channel and resets each record in the device list that stands for
// it. Only the mark belonging to startType is cleared: after a stop with type 1, an IoState of 15
// remains and can start a recording for a type 2 scheme.
void CRecSchemeManager::OnStopAlmRecord(const DEV_INFO& channel, int startType)
{
    // A copy: channel may be one of the records changed below.
    const DEV_INFO key = channel;
    WriteLog(3, "CRecSchemeManager:Stop alarm record, DevName=%s", key.DevName);
    for (DEV_INFO& d : g_lstDevInfo) {
        if (!DeviceRegistry::SameChannel(d, key))
            continue;
        for (int which : {1, 2}) {
            CRtspEvents* ev = which == 1 ? d.MainStream : d.SubStream;
            // Needs an open stream that is marked as recording for a schedule. The main stream is
            // looked at first and the loop ends at the first stop, so at most one stream of a
            // record is stopped.
            if (ev && ev->StreamId != 0 && ev->m_bScheduleRec) {
                WriteLog(6, "CRecSchemeManager::OnStopAlmRecord(): RtspEvent%d Stop Record, DevName=%s", which,
                         d.DevName);
                ev->StopRecord();
                break;
            }
        }
        // Read before the reset, so a second stop of the same channel clears the fields again but
        // sends no second report.
        const bool was = d.Recording != 0;
        d.Recording = 0;
        d.RecSegmentNo = 0;
        if (startType == 1)
            d.MotionState = 0;
        if (startType == 2)
            d.IoState = 0;
        std::memset(d.AlarmSchemeName, 0, sizeof d.AlarmSchemeName);
        if (was)
            ReportRecordState(d, 3);
    }
}

// Sees to it that a stream of the scheme's type runs for the channel, so that the seconds before
// an alarm can be buffered. A watched stream of that type gets the scheme's settings, one carried
// in another way is left as it is, and otherwise a new watch is requested.
void CRecSchemeManager::KeepPreRecordStream(REC_SCHEME_INFO& s, DEV_INFO& live)
{
    CRtspEvents* ev1 = live.MainStream;
    CRtspEvents* ev2 = live.SubStream;
    if (live.Watching == 1 && live.WatchStreamType == s.RecStreamType) {
        // May be null when neither slot carries the type. The method still returns below, because
        // the channel is already watched with that type and a second request would be for the same
        // stream.
        CRtspEvents* ev = ev1 && ev1->m_nStreamType == s.RecStreamType   ? ev1
                          : ev2 && ev2->m_nStreamType == s.RecStreamType ? ev2
                                                                          : nullptr;
        // Set again only when it changed: the buffer is the recorder's.
        if (ev && (ev->m_nRecBufTime != s.PreRecTime || ev->m_bRecordAudio != s.RecAudio))
            ev->SetPreRecTime(s.PreRecTime, s.RecAudio);
        return;
    }
    // This check keeps repeated calls from piling up requests: once either slot carries the type,
    // no further watch is added.
    const bool carried =
        (ev1 && ev1->m_nStreamType == s.RecStreamType) || (ev2 && ev2->m_nStreamType == s.RecStreamType);
    if (carried)
        return;
    WriteLog(6, "CRecSchemeManager:Req the motion alarm record stream. streamtype=%d, DevName=%s", s.RecStreamType,
             live.DevName);
    // The buffer time and the audio choice go along with the request, as no event of this type
    // exists here on which to set them.
    AddWatch(&live, s.RecStreamType, s.PreRecTime, s.RecAudio);
}
