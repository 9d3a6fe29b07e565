// The record query page's replays from devices: a camera's file and a
// recorder channel by time. The pane's control bar is forwarded to the
// device; media, states and ends come from the device-control event sink.
// A recorder's replay is shown in segments of 600 s that the ruler follows.

#include <QLabel>
#include <QTimer>

#include <cstring>

#include "app/Log.h"
#include "components/devctrl/IDeviceControl.h"
#include "components/playback/IPlayBack.h"
#include "platform/StringTable.h"
#include "playback/PlayBackTollBar.h"
#include "playback/RemoteRecText.h"
#include "playback/SearchRecDlg.h"
#include "ui/ReportCtrl.h"
#include "ui/ResMsgDlg.h"

namespace {

// Looks the control up afresh on each call instead of keeping a pointer in the page. It returns
// null when no listed device has this id with a control, and callers must test for that.
IDeviceControl* ControlOf(int auxPtzId)
{
    std::lock_guard<CCriticalSection> lock(g_csConfig);
    for (const DEV_INFO& d : g_lstDevInfo)
        if (d.AuxPtzId == auxPtzId && d.AuxPtz)
            return d.AuxPtz;
    return nullptr;
}

}  // namespace

// m_map leads from a device's AuxPtzId to the pane its replay is shown in, so a device has at most
// one pane. -1 means the device has no replay here.
int CSearchRecDlg::PaneOf(int auxPtzId) const
{
    const auto it = m_map.find(auxPtzId);
    return it == m_map.end() ? -1 : it->second;
}

// Writes the play text into the list row the pane was started from. A pane out of range, a pane
// without a row and a row past the end of the present list are all passed over.
void CSearchRecDlg::SetPlayCell(int pane, const QString& text)
{
    if (pane < 0 || pane >= kPanes)
        return;
    const int row = m_nPaneRow[pane];
    if (row >= 0 && row < m_ctlList->GetItemCount())
        m_ctlList->SetItemText(row, 3, text);
}

// Refreshes the play text of each pane that has a player, and blanks it when the player is idle.
// The text counts panes from 1, so pane 0 shows as "1:".
void CSearchRecDlg::OnPlayStatusTimer()
{
    for (int i = 0; i < kPanes; ++i) {
        if (!m_pPlayer[i])
            continue;
        SetPlayCell(i, m_pPlayer[i]->isPlaying()
                           ? LoadStr(497) + QStringLiteral("%1:").arg(i + 1) + LoadStr(504)
                           : QString());
    }
}

// Takes the pane's device out of m_map and, if stopDevice is set, tells the device to stop.
// Passing false is for a device that has already been told. The pane's player is left to the
// caller.
void CSearchRecDlg::EndCameraReplay(int pane, bool stopDevice)
{
    for (auto it = m_map.begin(); it != m_map.end(); ++it) {
        if (it->second != pane)
            continue;
        // The id is copied first because erase makes the iterator invalid; the function returns
        // without going on with the loop.
        const int id = it->first;
        m_map.erase(it);
        if (!stopDevice)
            return;
        IDeviceControl* c = ControlOf(id);
        if (!c)
            return;
        // The row of a recorder's replay names its channel.
        int channel = 0;
        // This relies on the rows still holding their pane. Once a row's pane is reset, the
        // channel stays 0 and the stop goes out as one for a file replay.
        for (const pb::PbStatus& r : m_oPBStatus)
            if (r.nvr && r.pane == pane)
                channel = r.dayInfo.channel;
        if (channel > 0)
            c->ControlNVRReplay(id, channel, kReplayCommandStop, 0, nullptr);
        else
            c->ControlFileReplay(id, kReplayCommandStop, 0);
        return;
    }
}

// Plays a camera's file in an idle pane. It returns 0 when the replay has started and also when no
// pane is free, -1 when the device is gone or not ready, and otherwise the code the device refused
// with.
int CSearchRecDlg::StartCameraReplay(const std::string& remotePath, int row)
{
    DEV_INFO d{};
    if (!LiveDevice(d) || !d.AuxPtz || d.AuxPtzId <= 0)
        return -1;
    const int id = d.AuxPtzId;
    if (d.AuxPtz->CheckReplayReady(id) == 0)
        return -1;
    const unsigned int v = d.AuxPtz->GetReplayContext(id);
    m_bIgnoreEnd = 0;
    int pane = -1;
    // The current pane is preferred if it lies in the layout and is idle; otherwise the first idle
    // pane of the layout is taken.
    if (m_nCurPane >= 0 && m_nCurPane < m_nLayout && m_nCurPane < kPanes && m_pPlayer[m_nCurPane] &&
        !m_pPlayer[m_nCurPane]->isPlaying())
        pane = m_nCurPane;
    for (int i = 0; pane < 0 && i < m_nLayout && i < kPanes; ++i)
        if (m_pPlayer[i] && !m_pPlayer[i]->isPlaying())
            pane = i;
    if (pane < 0)
        return 0;
    const int old = PaneOf(id);
    if (old >= 0 && old != pane) {
        // The camera plays one file at a time: its replay moves here.
        if (IPlayBack* p = GetPlayer(old))
            p->stop();
        // While this is set, OnReplayStateChange ignores ended replays, so the end of the one
        // stopped here does not free the pane the new one is about to use. OnMediaParamRecv clears
        // it once the new file's parameters arrive.
        m_bIgnoreEnd = 1;
        d.AuxPtz->ControlFileReplay(id, kReplayCommandStop, 0);
        SetPlayCell(old, QString());
        m_nPaneRow[old] = -1;
        m_map.erase(id);
    }
    // Whatever the pane was given before is no longer its.
    for (auto it = m_map.begin(); it != m_map.end(); ++it)
        if (it->second == pane && it->first != id) {
            // This erases the entry the loop stands on, so the break right after it is needed.
            EndCameraReplay(pane, true);
            break;
        }
    // Entered before the replay is started, because parameters and media find their pane only
    // through this map. A refusal below takes it out again.
    m_map[id] = pane;
    m_nPaneRow[pane] = row;
    m_bPanePaused[pane] = false;
    IPlayBack* p = GetPlayer(pane);
    p->stop();
    p->setSetting(kPlaySettingContext, int(v));
    const int ret = d.AuxPtz->StartFileReplay(id, remotePath.c_str());
    WriteLog(6, "StartCameraReplay: AuxPtzId=%d, pane=%d, ret=%d, path=%s", id, pane + 1, ret, remotePath.c_str());
    if (ret != 0) {
        // Refused (busy): the pane stays free.
        m_map.erase(id);
        m_nPaneRow[pane] = -1;
        return ret;
    }
    m_playTimer->start();
    return 0;
}

// Starts a recorder channel at the given second of the row's day and returns the pane, or -1 if it
// could not start. Marking the row as playing in that pane is not done here.
int CSearchRecDlg::OnNVRReplay(int row, int second)
{
    pb::PbStatus& r = m_oPBStatus[row];
    DEV_INFO d{};
    if (!NvrChannel(r.name, r.dayInfo.channel, d) || !d.AuxPtz)
        return -1;
    const std::string start = pb::CompactTimeText(r.year, r.month, r.day, second);
    int pane = -1;
    if (m_nCurPane >= 0 && m_nCurPane < m_nLayout && m_nCurPane < kPanes && m_pPlayer[m_nCurPane] &&
        !m_pPlayer[m_nCurPane]->isPlaying())
        pane = m_nCurPane;
    // With no idle current pane, FreePane chooses one, and a negative result ends the attempt
    // before the device is asked for anything.
    if (pane < 0)
        pane = FreePane(true);
    if (pane < 0)
        return -1;
    const int id = d.AuxPtzId;
    const int old = PaneOf(id);
    if (old >= 0 && old != pane) {
        if (IPlayBack* p = GetPlayer(old))
            p->stop();
        d.AuxPtz->ControlNVRReplay(id, r.dayInfo.channel, kReplayCommandStop, 0, nullptr);
        // The ruler rows tied to the old pane let go of it, or positions from that pane would
        // still move them after the replay has gone elsewhere.
        for (pb::PbStatus& o : m_oPBStatus)
            if (o.pane == old) {
                o.playing = 0;
                o.pane = -1;
            }
        m_map.erase(id);
        WriteLog(6, "OnNVRReplay: m_map erase player%d, AuxPtzId=%ld", old + 1, static_cast<long>(id));
    }
    for (auto it = m_map.begin(); it != m_map.end(); ++it)
        if (it->second == pane && it->first != id) {
            EndCameraReplay(pane, true);
            break;
        }
    // The map must lead to the new pane before the start, as for a camera's file, and is undone if
    // the recorder refuses.
    m_map[id] = pane;
    if (IPlayBack* p = GetPlayer(pane))
        p->stop();
    const int ret = d.AuxPtz->StartNVRReplay(id, r.dayInfo.channel, start.c_str());
    WriteLog(6, "OnNVRReplay: m_map insert player%d, AuxPtzId=%ld, Channel=%ld, PlayTime=%s", pane + 1,
             static_cast<long>(id), static_cast<long>(r.dayInfo.channel), start.c_str());
    // A recorder busy with a download has its own message; every other refusal gets the general
    // one.
    if (ret != 0) {
        m_map.erase(id);
        Message(ret == kAuxBusyDownloading ? 1481 : 5902);
        return -1;
    }
    return pane;
}

// Passes a command to the recorder channel of this row. A seek is worked out here as a time of
// day, since its argument is a step relative to the row's present place on the ruler; other
// commands go out as they are.
void CSearchRecDlg::OnCtrolNVRReplay(int command, int argument, int row)
{
    const pb::PbStatus& r = m_oPBStatus[row];
    DEV_INFO d{};
    if (!NvrChannel(r.name, r.dayInfo.channel, d) || !d.AuxPtz)
        return;
    if (command == kPlayCmdSeek) {
        const int u = pb::NvrSeekSecond(m_pTimeBar->GetRowTime(row), argument);
        const std::string t = pb::CompactTimeText(r.year, r.month, r.day, u);
        d.AuxPtz->ControlNVRReplay(d.AuxPtzId, r.dayInfo.channel, kReplayCommandSeek, argument, t.c_str());
        WriteLog(6, "OnCtrolNVRReplay: seek time = %s", t.c_str());
        // A step of 600 s or more changes the segment, so the row's base moves to the start of the
        // new one: second 3725 gives 3725 - 125 = 3600. For shorter steps the base is left for the
        // arriving pictures to set.
        if (argument > 599 || argument < -599)
            m_oPBStatus[row].playSecond = u - u % pb::kSegmentSeconds;
        m_pTimeBar->SetRowTime(row, u);
        return;
    }
    d.AuxPtz->ControlNVRReplay(d.AuxPtzId, r.dayInfo.channel, command, argument, nullptr);
}

// Turns the pane's control bar into commands for the camera behind it. A stop ends everything
// here, map entry, player and list text; the other commands leave the player alone and only steer
// the device.
void CSearchRecDlg::ForwardCameraCommand(int pane, int command, int argument)
{
    int id = 0;
    for (const auto& [aux, p] : m_map)
        if (p == pane)
            id = aux;
    if (id == 0)
        return;
    if (command == kPlayCmdStop) {
        EndCameraReplay(pane, true);
        if (IPlayBack* p = GetPlayer(pane))
            p->stop();
        SetPlayCell(pane, QString());
        m_nPaneRow[pane] = -1;
        return;
    }
    IDeviceControl* c = ControlOf(id);
    if (!c)
        return;
    // The pane paused or steps: the camera sends a picture only when asked
    // for one, as a file's pane shows one picture a step and one after a seek.
    bool& paused = m_bPanePaused[pane];
    switch (command) {
    case kPlayCmdStep:
        // An argument of 0 asks for a single picture and leaves the pane paused. An argument of 1
        // ends the pause, and any other value leaves it as it was.
        if (argument == 0) {
            paused = true;
            c->ControlFileReplay(id, kReplayCommandStep, 0);
            break;
        }
        if (argument == 1)
            paused = false;
        c->ControlFileReplay(id, command, argument);
        break;
    // After a seek in a paused pane one step is asked for, otherwise the picture of the old place
    // would stay on show.
    case kPlayCmdSeek:
        c->ControlFileReplay(id, command, argument);
        if (paused)
            c->ControlFileReplay(id, kReplayCommandStep, 0);
        break;
    case kPlayCmdContinue:
    case kPlayCmdPause:
        paused = command == kPlayCmdPause;
        c->ControlFileReplay(id, command, argument);
        break;
    case kReplayCommandStep:
    case kPlayCmdSlow:
    case kPlayCmdNormal:
        c->ControlFileReplay(id, command, argument);
        break;
    default:
        // Previous and next have no meaning for a camera's file (its 7 would
        // stop the replay).
        break;
    }
}

// Looks for the pane's owner in a fixed order: ruler rows, then m_vss, then m_map, then a plain
// file. The rows have to come first because a recorder's replay is in m_map too and would
// otherwise be steered like a camera's file.
void CSearchRecDlg::OnPlayerCommand(int pane, int command, int argument)
{
    for (int k = 0; k < pb::kRowsInUse; ++k) {
        pb::PbStatus& r = m_oPBStatus[k];
        if (!r.playing || r.pane != pane)
            continue;
        if (command == kPlayCmdStop) {
            if (r.nvr) {
                OnCtrolNVRReplay(command, argument, k);
                // False, because the line before has already sent the stop to the recorder; only
                // the map entry is left to remove.
                EndCameraReplay(pane, false);
            }
            // A fed pane does not stop by itself.
            if (IPlayBack* p = GetPlayer(pane))
                p->stop();
            r.playing = 0;
            r.pane = -1;
            r.playSecond = 0;
            m_pTimeBar->SetRowTime(k, 0);
            return;
        }
        // For a row that plays local files only the stop is handled here.
        if (!r.nvr)
            return;
        if (command == kPlayCmdNext || command == kPlayCmdPrevious) {
            // Next and previous become a seek of one segment, 600 s forward or back.
            OnCtrolNVRReplay(kPlayCmdSeek, command == kPlayCmdNext ? pb::kSegmentSeconds : -pb::kSegmentSeconds, k);
            // The recorder moves 600 s: the old place's pictures are not shown.
            if (IPlayBack* p = GetPlayer(pane))
                p->sourceJumped();
        } else {
            OnCtrolNVRReplay(command, argument, k);
        }
        return;
    }
    if (m_vss && VssCommand(pane, command, argument))
        return;
    for (const auto& [aux, p] : m_map)
        if (p == pane) {
            // A camera's file: the device is steered, not the pane.
            ForwardCameraCommand(pane, command, argument);
            // Must follow at once: a stop erases the pane's entry from the very map this loop runs
            // over.
            return;
        }
    if (command == kPlayCmdStop) {
        if (IPlayBack* p = GetPlayer(pane))
            p->stop();
        SetPlayCell(pane, QString());
        m_nPaneRow[pane] = -1;
    }
}

// Handles two notices from a player. At a file's end, a ruler row with local files goes on to its
// next file, and anything else frees the pane. A position moves the ruler.
void CSearchRecDlg::OnPlayerNotify(int pane, int kind, const std::string& text)
{
    if (kind == kPlayNotifyFileEnded) {
        for (int k = 0; k < pb::kRowsInUse; ++k) {
            pb::PbStatus& r = m_oPBStatus[k];
            if (r.pane != pane || r.nvr)
                continue;
            // The next file of the day follows.
            const int next = std::max(0, r.dayInfo.currentFile);  // counted from 1: the next one's index
            // With 3 files and currentFile 2, index 2 is the third file and currentFile becomes 3.
            // When that one ends, 3 is not below 3, so the row is reset and the pane freed.
            if (next < int(r.dayInfo.files.size())) {
                const pb::RecDayFile& f = r.dayInfo.files[std::size_t(next)];
                PlayFile(pane, f.path, 0);
                r.playing = 1;
                r.pane = pane;
                // The player counts from the file's start, so this second is what turns its
                // positions into a time of day.
                r.playSecond = f.startSecond;
                r.dayInfo.currentFile = next + 1;
                m_pTimeBar->SetRowTime(k, f.startSecond);
                return;
            }
            if (IPlayBack* p = GetPlayer(pane))
                p->stop();
            r.dayInfo.currentFile = 0;
            r.playSecond = 0;
            r.playing = 0;
            r.pane = -1;
            m_pTimeBar->SetRowTime(k, 0);
            return;
        }
        // A file from the list that ended frees its pane for the next one.
        if (IPlayBack* p = GetPlayer(pane))
            p->stop();
        SetPlayCell(pane, QString());
        m_nPaneRow[pane] = -1;
        return;
    }
    if (kind != kPlayNotifyPosition)
        return;
    const int pos = std::atoi(text.c_str());
    for (int k = 0; k < pb::kRowsInUse; ++k) {
        // The position is added to the row's base: 45 s into what began at second 3600 puts the
        // ruler at 3645.
        if (m_oPBStatus[k].playing && m_oPBStatus[k].pane == pane) {
            m_pTimeBar->SetRowTime(k, pos + m_oPBStatus[k].playSecond);
            return;
        }
        // These rows keep their base in startSecond instead.
        if (m_oVssPBStatus[k].playing && m_oVssPBStatus[k].pane == pane) {
            m_pTimeBar->SetRowTime(k, pos + m_oVssPBStatus[k].startSecond);
            return;
        }
    }
}

// Prepares the pane's player before media is fed to it; a device without a pane is ignored. A
// recorder's parameters are taken only while the player has none ready, whereas a camera's restart
// the player each time.
void CSearchRecDlg::OnMediaParamRecv(int auxPtzId, const ReplayMediaDesc& desc, int kind)
{
    const int pane = PaneOf(auxPtzId);
    IPlayBack* p = GetPlayer(pane);
    if (!p)
        return;
    const char* video = desc.video.c_str();
    const char* audio = desc.audio.c_str();
    // Four characters of the text count as three bytes, so 40 characters give 30.
    const int videoLen = int(desc.video.size() * 3 / 4);
    const int audioLen = int(desc.audio.size() * 3 / 4);
    if (kind == kAuxMediaReplay) {
        // Further video parameters are skipped while the player has video ready, so a running
        // replay is not restarted by them.
        if (videoLen > 0 && p->state(kPlayStateVideoReady) <= 0) {
            p->stop();
            p->setSetting(kPlaySettingContext, 0);
            p->setTime(kPlayTimeLength, pb::kSegmentSeconds);
            p->setMediaParams(video, int(sizeof(media::VideoParams)), kPlayParamsVideo);
            // No position yet: the first picture gives it (its second in
            // its segment), and the pictures' own times carry it from there
            // across the segments, 600 s steps included.
            p->play();
            p->markFedStart(1);
        }
        // Tested apart from the video, so sound parameters that come in a later message are still
        // taken.
        if (audioLen > 0 && p->state(kPlayStateAudioReady) <= 0)
            p->setMediaParams(audio, int(sizeof(media::AudioParams)), kPlayParamsAudio);
        return;
    }
    WriteLog(6, "CSearchRecDlg: receive media param, AuxPtzId=%ld, VideoSeconds=%d", static_cast<long>(auxPtzId),
             desc.seconds);
    // The context is read again from the device, with 0 if its control is gone, and set after the
    // stop and before the parameters.
    IDeviceControl* c = ControlOf(auxPtzId);
    const unsigned int v = c ? c->GetReplayContext(auxPtzId) : 0;
    p->stop();
    p->setSetting(kPlaySettingContext, int(v));
    p->setMediaParams(video, videoLen, kPlayParamsVideo);
    if (audioLen > 0)
        p->setMediaParams(audio, audioLen, kPlayParamsAudio);
    p->setTime(kPlayTimeLength, desc.seconds);
    p->setTime(kPlayTimePosition, 0);
    p->play();
    p->markFedStart(1);
    // The new file is under way, so from here on an end report counts again.
    m_bIgnoreEnd = 0;
    WriteLog(6, "%s", "CSearchRecDlg: set media param success.");
}

// Strips the packet header and feeds the rest to the pane's player according to the header's kind.
// Camera frames keep their time; a recorder's are changed to the time within their 600 s segment.
// An unknown kind is dropped, and so is a packet with nothing after the header.
void CSearchRecDlg::OnMediaDataRecv(int auxPtzId, const unsigned char* data, int len, const media::FrameInfo& info,
                                    int)
{
    const int pane = PaneOf(auxPtzId);
    IPlayBack* p = GetPlayer(pane);
    if (!p || !data || len <= int(sizeof(MediaPacketHeader)))
        return;
    const int kind = data[offsetof(MediaPacketHeader, kind)];
    const unsigned char* frame = data + sizeof(MediaPacketHeader);
    const int size = len - int(sizeof(MediaPacketHeader));
    // A copy, because the recorder cases change its time and info is const. The helper below
    // refers to this copy, so a change made before the call is what the player gets.
    media::FrameInfo fi = info;
    auto raw = [&fi] { return reinterpret_cast<const unsigned char*>(&fi); };
    switch (kind) {
    case kReplayKindCameraVideo:
        p->inputVideo(frame, size, raw(), int(sizeof fi));
        return;
    case kReplayKindCameraAudio:
        p->inputAudio(frame, size, raw(), int(sizeof fi));
        return;
    case kReplayKindNvrVideo: {
        const pb::SegmentTime seg = pb::NvrSegment(info.timeMs);
        for (int k = 0; k < pb::kRulerRows; ++k)
            if (m_oPBStatus[k].playing && m_oPBStatus[k].pane == pane) {
                // Keeps the row's base in step with the pictures, so that OnPlayerNotify can add
                // the player's position to the right segment.
                m_oPBStatus[k].playSecond = seg.segmentStart;
                break;
            }
        // -1 means no position has been set, so only the first picture sets one, in whole seconds:
        // 125000 ms into the segment gives 125.
        if (p->state(kPlayStatePosition) == -1)
            p->setTime(kPlayTimePosition, int(seg.withinMs / 1000));
        fi.timeMs = seg.withinMs;
        p->inputVideo(frame, size, raw(), int(sizeof fi));
        return;
    }
    case kReplayKindNvrAudio: {
        bool rowLive = false;
        for (const pb::PbStatus& r : m_oPBStatus)
            rowLive = rowLive || (r.nvr && r.pane == pane);
        // Sound is refused when the player has no audio ready and no recorder row holds the pane
        // any more, as with packets that still arrive after a stop.
        if (p->state(kPlayStateAudioReady) <= 0 && !rowLive) {
            WriteLog(6, "%s", "OnMediaDataRecv: player stop, refuse input media data.");
            return;
        }
        // In the segment's time, as the pictures.
        fi.timeMs = pb::NvrSegment(info.timeMs).withinMs;
        p->inputAudio(frame, size, raw(), int(sizeof fi));
        return;
    }
    default:
        return;
    }
}

// Stops the pane's player and releases the ruler rows tied to it. A message of 0 keeps it quiet.
void CSearchRecDlg::ReplayFailed(int pane, UINT message)
{
    if (IPlayBack* p = GetPlayer(pane))
        p->stop();
    for (pb::PbStatus& r : m_oPBStatus)
        if (r.pane == pane) {
            r.playing = 0;
            r.pane = -1;
        }
    if (message)
        Message(message);
}

void CSearchRecDlg::OnReplayStateChange(int auxPtzId, int state, int value)
{
    // Export states concern the device being exported from and not a pane, so they are settled
    // before m_bIgnoreEnd and the map are looked at.
    if (state == kReplayStateExportDone || state == kReplayStateExportFailed) {
        if (auxPtzId != m_oExportDevInfo.AuxPtzId)
            return;
        m_lblExportProgress->setText(state == kReplayStateExportDone ? QStringLiteral("100") : QStringLiteral("0"));
        Message(state == kReplayStateExportDone ? 5904 : 5903);
        return;
    }
    if (state != kReplayStateEnded || m_bIgnoreEnd)
        return;
    const int pane = PaneOf(auxPtzId);
    if (pane < 0)
        return;
    SetPlayCell(pane, QString());
    m_map.erase(auxPtzId);
    // The end of the recording frees the pane quietly; a replay the device
    // refused or could not go on with says so.
    const UINT message = value == kAuxBusyDownloading ? 1481 : value < 0 ? 5902 : 0;
    // The busy code is tested before the sign and gives 1481; another negative value gives 5902.
    // Zero or any other positive value is a normal end and gives 0, so nothing is shown.
    ReplayFailed(pane, message);
    m_nPaneRow[pane] = -1;
}

// Progress is shown only for the device the export runs on and only while the label is visible;
// reports from other devices are ignored.
void CSearchRecDlg::OnNVRReplayProgress(int auxPtzId, int value)
{
    if (auxPtzId == m_oExportDevInfo.AuxPtzId && m_lblExportProgress && m_lblExportProgress->isVisible())
        m_lblExportProgress->setText(QString::number(value));
}
