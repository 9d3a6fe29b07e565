// The record query page's platform road: a platform channel's files and
// days, its replays by file and by day fed to the panes, and its downloads
// written to a temporary file that takes its final name when complete. The
// library's answers come from the main window; its frames and download
// chunks come on the library's threads, which only read the slots and rows
// under a lock and never touch a widget.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QComboBox>
#include <QDateEdit>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <QTimer>

#include <chrono>
#include <cstring>

#include "app/ChannelKey.h"
#include "app/ChannelNumber.h"
#include "app/Log.h"
#include "app/StrFunc.h"
#include "components/blocks/FixedText.h"
#include "components/playback/IPlayBack.h"
#include "components/vx/VxApi.h"
#include "platform/StringTable.h"
#include "platform/WinMessages.h"
#include "playback/PlayBackTollBar.h"
#include "playback/RemoteRecText.h"
#include "playback/SearchRecDlg.h"
#include "playback/VssRecordRoad.h"
#include "ui/GdipButton.h"
#include "ui/ReportCtrl.h"
#include "ui/ResMsgDlg.h"

namespace {


// The result is cut to the count the encoder returns, and a count of zero or less gives an empty
// string.
std::string Base64(const void* block, int len)
{
    // Four characters stand for three bytes and padding rounds up, so 16 bytes need 24; 16 * 4 / 3
    // + 8 gives 29, which leaves room for the padding and a terminator.
    std::string out(std::size_t(len) * 4 / 3 + 8, '\0');
    const int n = Base64Encode(static_cast<const unsigned char*>(block), out.data(), len);
    out.resize(n > 0 ? std::size_t(n) : 0);
    return out;
}

// A steady clock is used because only differences are taken from it: a change of the system time
// cannot stall or flood the progress text.
std::int64_t NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

pb::DateTime FromQt(const QDateTime& t)
{
    return {t.date().year(), t.date().month(), t.date().day(), t.time().hour(), t.time().minute(),
            t.time().second()};
}

// One frame of a platform replay into a pane (kind 0 video, 1 audio).
void FeedPane(IPlayBack* p, int kind, const unsigned char* data, int size, int keyFrame, double timeMs)
{
    // The frame description goes to the player as the raw bytes of this structure, with the fields
    // not set here left at zero. A kind other than 0 and 1 is dropped without a word.
    media::FrameInfo fi{};
    fi.keyFrame = keyFrame;
    fi.timeMs = timeMs;
    const auto* info = reinterpret_cast<const unsigned char*>(&fi);
    if (kind == 0)
        p->inputVideo(data, size, info, int(sizeof fi));
    else if (kind == 1)
        p->inputAudio(data, size, info, int(sizeof fi));
}

}  // namespace

// Finds the login that serves a channel by walking the device lists of the platform servers. The
// first item the key names wins. When none does, the target comes back with key, channel and
// stream set but its handle untouched, so a caller that needs a live login has to check the
// handle.
pb::VssTarget CSearchRecDlg::VssTargetOf(const std::string& key, int channel, int stream) const
{
    pb::VssTarget t;
    t.key = key;
    t.channel = channel;
    t.stream = stream;
    const ChannelKey parsed = ChannelKey::Parse(key);
    for (const VSS_INFO& v : g_lstVssInfo) {
        if (!v.pDevList)
            continue;
        for (const VSS_KEPT_ITEM& k : *v.pDevList)
            if (parsed.Names(k.Item)) {
                t.handle = long(v.hLogin);
                return t;
            }
    }
    return t;
}

pb::VssTarget CSearchRecDlg::PickedVssTarget() const { return VssTargetOfItem(m_oVssDevItem); }

// Builds the key from the item itself and then lets VssTargetOf look up the login, so an item kept
// from an earlier listing still gets the handle of the present one.
pb::VssTarget CSearchRecDlg::VssTargetOfItem(const VSS_KEPT_ITEM& item) const
{
    const VSS_DEV_ITEM& i = item.Item;
    const std::string key = ChannelKey::Of(i).Text();
    const std::string name = fixedtext::Text(i.szName);
    int channel = 0;
    // For this kind the channel is the last character of the name when that is a digit: a name
    // ending in "-3" gives channel 3, and an empty name or one ending in a letter gives 0.
    if (i.nKind == 0)
        channel = !name.empty() && name.back() >= '0' && name.back() <= '9' ? name.back() - '0' : 0;
    else if (i.nKind == 4)
        channel = ChannelNumberOfName(name.c_str());  // a recorder's channel is searched as itself
    return VssTargetOf(key, channel, i.nStream);
}

// Returns a copy made under the lock, so the caller can compare it after the lock is gone. The
// mutex is not recursive: a caller that already holds m_vssLock would block itself here. A pane
// out of range reads as an empty slot.
std::string CSearchRecDlg::SlotPath(int pane) const
{
    std::lock_guard<std::mutex> lock(m_vssLock);
    return pane >= 0 && pane < kPanes ? m_slot[pane].path : std::string();
}

// Returns 1 when a request went out and 0 when nothing was asked. The answer comes later through
// OnReplaySearchResponse, which accepts it only if it matches the key and channel remembered here.
int CSearchRecDlg::SearchVssRecFile(int page)
{
    if (!m_bRemoteDev || !m_vss)
        return 0;
    const pb::VssTarget t = PickedVssTarget();
    if (m_dtFrom->dateTime() > m_dtTo->dateTime()) {
        Message(491);
        return 0;
    }
    if (m_cmbSource->currentIndex() != 0)
        return 0;
    // The stream box lists the streams in the reverse of their numbers: index 0 asks for stream 2
    // and index 2 for stream 0. With nothing selected the index is -1, which the clamp turns into
    // 0, so stream 2 is asked.
    static const int kStreams[] = {2, 1, 0};
    pb::VssTarget s = t;
    s.stream = kStreams[std::clamp(m_cmbStream->currentIndex(), 0, 2)];
    const int media = m_cmbMedia->currentIndex() == 1 ? 1 : 3;
    // The platform counts record types from 1, the box from 0: index 0 becomes 1 and index 3
    // becomes 4.
    const int kind = std::clamp(m_cmbType->currentIndex(), 0, 3) + 1;
    // Text that is no number, an empty field included, is sent as -2, and so is a typed -1. Other
    // numbers go through as they are, without a range check.
    auto size = [](const QLineEdit* e) {
        bool ok = false;
        const qlonglong v = e->text().trimmed().toLongLong(&ok);
        return !ok || v == -1 ? std::int64_t(-2) : std::int64_t(v);
    };
    // Set before the request leaves, so that an answer finds the key it is compared with however
    // soon it comes.
    m_vssSearchKey = t.key;
    m_vssSearchChannel = t.channel;
    m_vss->Search(s, media, kind, page, FromQt(m_dtFrom->dateTime()), FromQt(m_dtTo->dateTime()), size(m_edMin),
                  size(m_edMax));
    // Bounds the wait for an answer; OnReplaySearchResponse stops the timer.
    m_searchTimer->start(s_searchTimeoutMs);
    return 1;
}

// A null answer counts as a failed search as long as one is pending. The list is filled here and
// shown from its first row.
void CSearchRecDlg::OnReplaySearchResponse(const VX_SEARCH_ANSWER* a)
{
    // An answer for another channel than the one asked (a late one) is dropped.
    if (a && (fixedtext::Text(a->szKey) != m_vssSearchKey || a->nChannel != m_vssSearchChannel))
        return;
    // An empty key means that no search is pending, so a null answer arriving then raises no
    // message.
    if (m_vssSearchKey.empty())
        return;
    // Cleared before the result is looked at, so success and failure both end the search and a
    // second answer to it is dropped.
    m_vssSearchKey.clear();
    m_searchTimer->stop();
    if (!a || a->nResult != 0) {
        SetStatus(QString());
        Message(489);
        return;
    }
    m_lstRecFile = pb::ParsePlatformResult(a->pList ? std::string(a->pList) : std::string());
    // The count may cover more files than this page holds, but must not be below the rows at hand:
    // a reported 0 with 20 parsed rows becomes 20.
    m_nFileCount = std::max(a->nFileCount, int(m_lstRecFile.size()));
    m_nFirstRow = 0;
    if (!m_lstRecFile.empty())
        m_btnDownload->setEnabled(true);
    ShowFirstResultPage();
}

// Matches the answer to a ruler row by key, channel and day, since the user may have given the row
// to another channel or day while the request was out. An answer that fits no row is dropped.
void CSearchRecDlg::OnReplaySearchByDateResponse(const std::string& key, int channel, const std::string& map,
                                                 int year, int month, int day)
{
    for (int k = 0; k < m_nRowCount && k < pb::kRulerRows; ++k) {
        pb::VssPbStatus& r = m_oVssPBStatus[k];
        if (r.rowIndex < 0 || r.nodeKey != key || r.channel != channel)
            continue;
        // The row asked for one day; another day's answer is not its.
        if (r.year != year || r.month != month || r.day != day)
            continue;
        // The map is built on an empty one of full length and takes over only the two known marks.
        // A short answer thus leaves the rest of the day empty, a long one is cut, and an unknown
        // character reads as no recording.
        r.map = pb::EmptyMinuteMap();
        for (std::size_t i = 0; i < map.size() && i < r.map.size(); ++i)
            if (map[i] == pb::kMarkSchedule || map[i] == pb::kMarkAlarm)
                r.map[i] = map[i];
        // The old row is removed first so that a repeated answer replaces the drawing.
        m_pTimeBar->ClearRow(k);
        m_pTimeBar->AddRow(r.map.c_str(), key.c_str(), k);
        m_pTimeBar->SetRowDate(k, year, month, day);
        return;
    }
}

// The platform has already started the replay when this runs, so the work left is to find a pane,
// tie the path to it through its slot and prepare the player for fed frames.
void CSearchRecDlg::OnReplayStartResponse(const VX_REPLAY_ANSWER& a)
{
    const std::string path = fixedtext::Text(a.szFilePath);
    const std::string key = fixedtext::Text(a.szKey);
    const pb::VssTarget t = VssTargetOf(key, a.nChannel, a.nStream);
    if (a.nResult != 0) {
        // The platform refused (the file may be gone there, or this client
        // holds all the replays and downloads it serves one client).
        Message(5905);
        return;
    }
    // A file that is no longer in the list keeps the row just past the end: with 5 rows shown that
    // is 5, which names no row.
    int row = m_ctlList->GetItemCount();
    for (int i = 0; i < m_ctlList->GetItemCount(); ++i)
        if (m_ctlList->GetItemText(i, 0).toStdString() == path) {
            row = i;
            break;
        }
    const int pane = FreePane(false);
    // With no pane to show it, the running replay has to be ended at the platform, or it would go
    // on sending frames that no slot claims.
    if (pane < 0) {
        m_vss->ReplayStop(t, path);
        return;
    }
    {
        // The slot is what OnReplayDataByFile looks up by path; until it is filled, frames of this
        // replay are dropped. It also keeps the handle and key that a later stop or control call
        // needs.
        std::lock_guard<std::mutex> lock(m_vssLock);
        m_slot[pane] = VssSlot{path, t.handle, key, a.nStream, a.nChannel};
    }
    m_nPaneRow[pane] = row;
    IPlayBack* p = GetPlayer(pane);
    p->stop();
    p->setSetting(kPlaySettingContext, 0);
    if (a.video.codec[0]) {
        // The description travels as Base64 text, but the length given with it is that of the raw
        // structure. Audio is described only along with video; a replay with no video codec named
        // gets neither.
        p->setMediaParams(Base64(&a.video, int(sizeof a.video)).c_str(), int(sizeof a.video), kPlayParamsVideo);
        if (a.audio.codec[0])
            p->setMediaParams(Base64(&a.audio, int(sizeof a.audio)).c_str(), int(sizeof a.audio), kPlayParamsAudio);
    }
    p->setTime(kPlayTimeLength, a.nLength);
    p->setTime(kPlayTimePosition, 0);
    p->play();
    p->markFedStart(1);
    m_playTimer->start();
}

// Runs on a library thread. The lock stays held while the frame is fed, so a slot cannot be
// emptied or given to another file halfway through. A frame whose path is in no slot is dropped.
int CSearchRecDlg::OnReplayDataByFile(int kind, const unsigned char* data, int size, const VX_FRAME_HEADER& h,
                                      const char* path)
{
    std::lock_guard<std::mutex> lock(m_vssLock);
    for (int i = 0; i < kPanes; ++i) {
        if (m_slot[i].path.empty() || m_slot[i].path != path || !m_pPlayer[i])
            continue;
        FeedPane(m_pPlayer[i].get(), kind, data, size, h.nKeyFrame, h.dTime);
        return 0;
    }
    return 0;
}

// Runs on a library thread and serves a day replay, which may pass through several files. A first
// frame brings the descriptions of its file; if they differ from the row's, the player is
// restarted on the UI thread and frames are held meanwhile. Returns 0 when no playing row or pane
// takes the frame, else 1, even for a frame dropped while holding.
int CSearchRecDlg::OnReplayDataByDate(const char* key, int channel, int kind, const unsigned char* data, int size,
                                      const VX_FRAME_HEADER& h, const media::VideoParams* video,
                                      const media::AudioParams* audio, int firstFrame, int length, int startSecond)
{
    std::lock_guard<std::mutex> lock(m_vssLock);
    int k = 0;
    for (; k < pb::kRulerRows; ++k)
        if (m_oVssPBStatus[k].playing && m_oVssPBStatus[k].nodeKey == key && m_oVssPBStatus[k].channel == channel)
            break;
    if (k == pb::kRulerRows)
        return 0;
    pb::VssPbStatus& r = m_oVssPBStatus[k];
    const int pane = r.pane;
    IPlayBack* p = GetPlayer(pane);
    if (!p)
        return 0;
    if (firstFrame) {
        // The descriptions are kept as raw bytes, so comparing two strings compares whole
        // structures. A missing description becomes an empty string.
        const std::string v = video ? std::string(reinterpret_cast<const char*>(video), sizeof *video) : std::string();
        const std::string a = audio ? std::string(reinterpret_cast<const char*>(audio), sizeof *audio) : std::string();
        // Frame times are in milliseconds and the pane's position in whole seconds: 90500 gives
        // 90.
        const int second = int(h.dTime / 1000);
        const bool same = v == r.video && a == r.audio;
        // Updated for each new file even if the descriptions are the same, because VssCommand adds
        // it to a seek position within the file.
        r.startSecond = startSecond;
        if (!same) {
            // Another file with other descriptions: the pane starts again on
            // the UI thread; frames are held until it has.
            r.video = v;
            r.audio = a;
            r.restarting = 1;
            // Frames held for an earlier restart belong to the old descriptions and would not
            // decode with the new ones.
            r.held.clear();
            r.heldBytes = 0;
            // Each restart gets its own number. If another file begins before the queued call has
            // run, the older call sees a newer number and leaves the pane to the later one.
            const int ticket = ++r.restartTicket;
            QMetaObject::invokeMethod(
                this,
                [this, k, pane, v, a, length, second, ticket] {
                    IPlayBack* q = GetPlayer(pane);
                    // Must be called with m_vssLock held. It tells whether the row still plays in
                    // the same pane and no newer restart has been asked.
                    auto current = [&] {
                        const pb::VssPbStatus& row = m_oVssPBStatus[k];
                        return row.playing && row.pane == pane && row.restartTicket == ticket;
                    };
                    {
                        std::lock_guard<std::mutex> lock(m_vssLock);
                        if (!q || !current())
                            return;
                    }
                    // The player is set up without the lock, so the library's threads can go on
                    // holding frames instead of waiting for it. That is why the row has to be
                    // checked again before the held frames are fed.
                    q->stop();
                    q->setSetting(kPlaySettingContext, 0);
                    if (v.size() == sizeof(media::VideoParams) && v[0])
                        q->setMediaParams(Base64(v.data(), int(v.size())).c_str(), int(v.size()), kPlayParamsVideo);
                    if (a.size() == sizeof(media::AudioParams) && a[0] && v[0])
                        q->setMediaParams(Base64(a.data(), int(a.size())).c_str(), int(a.size()), kPlayParamsAudio);
                    q->setTime(kPlayTimeLength, length);
                    q->play();
                    q->markFedStart(1);
                    q->setTime(kPlayTimePosition, second);
                    std::lock_guard<std::mutex> lock(m_vssLock);
                    if (!current())
                        return;
                    pb::VssPbStatus& row = m_oVssPBStatus[k];
                    // The held frames go in first, in the order they came, and the flag falls only
                    // after them, all under one lock. A live frame therefore cannot overtake them.
                    for (const pb::VssPbStatus::HeldFrame& f : row.held)
                        FeedPane(q, f.kind, reinterpret_cast<const unsigned char*>(f.bytes.data()),
                                 int(f.bytes.size()), f.keyFrame, f.timeMs);
                    row.held.clear();
                    row.heldBytes = 0;
                    row.restarting = 0;
                },
                Qt::QueuedConnection);
        } else {
            // The same descriptions need no restart: the stream runs on in the pane, and only the
            // new file's length and position are passed to the UI thread.
            QMetaObject::invokeMethod(
                this,
                [this, pane, length, second] {
                    if (IPlayBack* q = GetPlayer(pane)) {
                        q->setTime(kPlayTimeLength, length);
                        q->setTime(kPlayTimePosition, second);
                    }
                },
                Qt::QueuedConnection);
        }
    }
    // The first frame that caused the restart also comes through here and becomes the first one
    // held. A frame that would push the total over the limit is dropped, which bounds the memory a
    // slow UI thread can cost.
    if (r.restarting) {
        if ((kind == 0 || kind == 1) && size > 0 && r.heldBytes + std::size_t(size) <= r.kMaxHeldBytes) {
            r.held.push_back({kind, int(h.nKeyFrame), h.dTime,
                              std::string(reinterpret_cast<const char*>(data), std::size_t(size))});
            r.heldBytes += std::size_t(size);
        }
        return 1;
    }
    FeedPane(p, kind, data, size, h.nKeyFrame, h.dTime);
    return 1;
}

// Starts a row's day at a given second, or moves it there if it already plays. When no pane can
// take it, the row stays as it was and nothing is asked of the platform.
void CSearchRecDlg::OpenVssReplay(int row, int second)
{
    pb::VssPbStatus& r = m_oVssPBStatus[row];
    const pb::VssTarget t = VssTargetOf(r.nodeKey, r.channel, 0);
    if (r.playing) {
        m_vss->DateControl(t, pb::VssOp::kSeek, second);
        std::lock_guard<std::mutex> lock(m_vssLock);
        r.currentSecond = second;
        return;
    }
    int pane = -1;
    // A current pane outside the layout, such as the 200 set by OnSyncPlay, is not free in this
    // sense, so each row started there gets a pane from FreePane instead of all aiming at one.
    const bool curFree = m_nCurPane >= 0 && m_nCurPane < m_nLayout && m_nCurPane < kPanes && m_pPlayer[m_nCurPane] &&
                         !m_pPlayer[m_nCurPane]->isPlaying();
    // A chosen pane that is idle but already assigned is refused; no other pane is picked in its
    // place.
    if (curFree)
        pane = PaneAssigned(m_nCurPane) ? -1 : m_nCurPane;
    else
        pane = FreePane(true);
    if (pane < 0)
        return;
    {
        // The row is marked as playing before the request goes out, because OnReplayDataByDate
        // drops the frames of rows that are not.
        std::lock_guard<std::mutex> lock(m_vssLock);
        r.pane = pane;
        r.playing = 1;
        r.currentSecond = second;
        r.ForgetMedia();
    }
    m_vss->DateStart(t, r.year, r.month, r.day, second);
    m_pTimeBar->SetRowTime(row, second);
}

// Passes a pane's play command to the platform. Day replays on the ruler are looked up first, then
// replays by file. True means that the pane belongs to a platform replay, even if the command has
// no counterpart there; false leaves it to the caller.
bool CSearchRecDlg::VssCommand(int pane, int command, int argument)
{
    // Translates a play command into the platform's operation and value, and returns false for a
    // command that has none. A step with argument 0 or 1 pauses or continues the module; any other
    // argument is a speed.
    auto op = [&](pb::VssOp& o, int& value) {
        value = 0;
        switch (command) {
        case kPlayCmdContinue: o = pb::VssOp::kContinue; return true;
        case kPlayCmdPause: o = pb::VssOp::kPause; return true;
        case kPlayCmdStep:
            if (argument == 0 || argument == 1) {
                o = argument == 0 ? pb::VssOp::kModulePause : pb::VssOp::kModuleContinue;
                return true;
            }
            o = pb::VssOp::kSpeed;
            value = pb::VssSpeedCode(command, argument);
            return true;
        case kPlayCmdSlow:
        case kPlayCmdNormal:
            o = pb::VssOp::kSpeed;
            value = pb::VssSpeedCode(command, argument);
            return true;
        case kPlayCmdPrevious: o = pb::VssOp::kPrevious; return true;
        case kPlayCmdNext: o = pb::VssOp::kNext; return true;
        case kPlayCmdSeek: o = pb::VssOp::kSeek; value = argument; return true;
        default: return false;
        }
    };
    for (int k = 0; k < pb::kRowsInUse; ++k) {
        pb::VssPbStatus& r = m_oVssPBStatus[k];
        if (!r.playing || r.pane != pane)
            continue;
        const pb::VssTarget t = VssTargetOf(r.nodeKey, r.channel, 0);
        if (command == kPlayCmdStop) {
            {
                // The row is released before the platform is told, so frames still on their way
                // find no playing row and are dropped.
                std::lock_guard<std::mutex> lock(m_vssLock);
                r.playing = 0;
                r.pane = -1;
                r.startSecond = 0;
                r.ForgetMedia();
            }
            m_vss->DateStop(t);
            m_pTimeBar->SetRowTime(k, 0);
            if (IPlayBack* p = GetPlayer(pane))
                p->stop();
            return true;
        }
        pb::VssOp o{};
        int value = 0;
        if (op(o, value)) {
            // The pane counts from the start of the current file, but a day replay seeks by the
            // second of the day. With a file that began at 36000 (10:00), a seek to 120 is sent as
            // 36120.
            if (o == pb::VssOp::kSeek) {
                value = argument + r.startSecond;
                r.currentSecond = value;
            }
            m_vss->DateControl(t, o, value);
            SourceStepped(pane, o);
        }
        return true;
    }
    // Copied out under the lock so that the calls to the library below run without it; a frame
    // callback needs the same lock.
    VssSlot slot;
    {
        std::lock_guard<std::mutex> lock(m_vssLock);
        if (pane < 0 || pane >= kPanes || m_slot[pane].path.empty())
            return false;
        slot = m_slot[pane];
    }
    const pb::VssTarget t{slot.handle, slot.key, slot.stream, slot.channel};
    if (command == kPlayCmdStop) {
        {
            std::lock_guard<std::mutex> lock(m_vssLock);
            m_slot[pane] = VssSlot{};
        }
        m_vss->ReplayStop(t, slot.path);
        if (IPlayBack* p = GetPlayer(pane))
            p->stop();
        SetPlayCell(pane, QString());
        m_nPaneRow[pane] = -1;
        return true;
    }
    pb::VssOp o{};
    int value = 0;
    // A replay by file is a single file, so its seek position goes out unchanged.
    if (op(o, value)) {
        m_vss->ReplayControl(t, slot.path, o, value);
        SourceStepped(pane, o);
    }
    return true;
}

void CSearchRecDlg::SourceStepped(int pane, pb::VssOp o)
{
    // The node steps 20 s itself: its pictures from the old place are not
    // shown, and a paused pane shows the one it sends from the new place.
    if (o != pb::VssOp::kNext && o != pb::VssOp::kPrevious)
        return;
    if (IPlayBack* p = GetPlayer(pane))
        p->sourceJumped();
}

// The platform has ended this replay by itself, so no stop is sent back; only the slot, the player
// and the list cell are released.
void CSearchRecDlg::OnReplayStopped(const std::string& path)
{
    for (int i = 0; i < kPanes; ++i) {
        if (SlotPath(i) != path || !m_pPlayer[i])
            continue;
        {
            std::lock_guard<std::mutex> lock(m_vssLock);
            m_slot[i] = VssSlot{};
        }
        m_pPlayer[i]->stop();
        SetPlayCell(i, QString());
        return;
    }
}

void CSearchRecDlg::OnReplayByDateStopped(const std::string& key, int channel)
{
    for (int k = 0; k < pb::kRulerRows; ++k) {
        pb::VssPbStatus& r = m_oVssPBStatus[k];
        if (!r.playing || r.nodeKey != key || r.channel != channel)
            continue;
        // Kept before the row is reset, since the player is stopped after the lock is released and
        // the row no longer names its pane then.
        const int pane = r.pane;
        {
            std::lock_guard<std::mutex> lock(m_vssLock);
            r.playing = 0;
            r.pane = -1;
            r.startSecond = 0;
            r.ForgetMedia();
        }
        if (IPlayBack* p = GetPlayer(pane))
            p->stop();
        m_pTimeBar->SetRowTime(k, 0);
        return;
    }
}

// Ends the platform's side of each replay, by file and by day. The players themselves are not
// stopped here.
void CSearchRecDlg::StopVssReplays()
{
    if (!m_vss)
        return;
    VssSlot taken[kPanes];
    {
        // All slots are taken over and emptied in one step, so frames stop reaching the panes at
        // once, while the stop calls are made from the copies without the lock.
        std::lock_guard<std::mutex> lock(m_vssLock);
        for (int i = 0; i < kPanes; ++i) {
            taken[i] = m_slot[i];
            m_slot[i] = VssSlot{};
        }
    }
    // An empty slot has no replay to stop, and without a valid login handle there is no server to
    // tell.
    for (const VssSlot& s : taken)
        if (!s.path.empty() && s.handle > 0)
            m_vss->ReplayStop({s.handle, s.key, s.stream, s.channel}, s.path);
    for (pb::VssPbStatus& r : m_oVssPBStatus) {
        if (!r.playing)
            continue;
        {
            std::lock_guard<std::mutex> lock(m_vssLock);
            r.playing = 0;
            r.pane = -1;
        }
        m_vss->DateStop(VssTargetOf(r.nodeKey, r.channel, 0));
    }
}

// ---- downloads -------------------------------------------------------------

std::string CSearchRecDlg::VssTempPath(const std::string& platformPath) const
{
    // The platform's file name: after its last separator, before its last
    // dot; a name of nothing or dots only is refused.
    std::size_t cut = platformPath.find_last_of("\\/");
    std::string name = cut == std::string::npos ? platformPath : platformPath.substr(cut + 1);
    // Only the last extension goes: "cam1.part2.avi" becomes "cam1.part2".
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos)
        name = name.substr(0, dot);
    if (name.empty() || name.find_first_not_of('.') == std::string::npos)
        return {};
    // The name is appended directly, so the folder has to end with a separator. OnDownloadData and
    // CloseVssDownload both work out the path here, so the folder must stay the same while a
    // download runs; the device picks are refused during that time.
    return m_strDownloadPath + name + ".tmp";
}

// Returns 0 when the download could not be started, -1 when the file is playing in a pane, and
// otherwise what the library returned. OnDownloadFinished relies on these values to decide whether
// to try the next row.
int CSearchRecDlg::StartVssDownload(int row)
{
    // The row counts from the top of the shown page: row 3 of a page that begins at 40 is entry
    // 43.
    const int index = m_nFirstRow + row;
    if (index < 0 || index >= int(m_lstRecFile.size()))
        return 0;
    const std::string path = m_lstRecFile[std::size_t(index)].path;
    for (int i = 0; i < kPanes; ++i)
        if (SlotPath(i) == path)
            return -1;  // played in a pane: skipped
    {
        // The state is ready before the request is made, because pieces are accepted by this name
        // and may arrive before DownloadStart returns. The lock is released first, since those
        // pieces need it. A total of -1 stands for a size not yet known.
        std::lock_guard<std::mutex> lock(m_downLock);
        m_strDownName = path;
        m_lastProgressMs = 0;
        m_downBytes = 0;
        m_downTotal = -1;
        m_downBroken = false;
        m_downRefused = false;
    }
    const int ret = m_vss->DownloadStart(PickedVssTarget(), path);
    if (ret != 0) {
        m_nDownRow = row;
        SetDownCell(row, QStringLiteral("%1 (0%)...").arg(LoadStr(496)));
    } else {
        // Without the name, a stray piece of the refused file is dropped instead of opening a
        // copy.
        std::lock_guard<std::mutex> lock(m_downLock);
        m_strDownName.clear();
    }
    return ret;
}

void CSearchRecDlg::OnDownloadData(const unsigned char* data, int length, std::int64_t offset, std::int64_t total,
                                   const char* path)
{
    // Taken by the name alone: the platform may send the first pieces before
    // the page's own state says that a download runs, and a piece lost would
    // leave a hole in the copy.
    std::lock_guard<std::mutex> lock(m_downLock);
    if (m_strDownName.empty() || m_strDownName != path || !data || length <= 0 || m_downBroken)
        return;
    if (total > 0)
        m_downTotal = total;
    // Pieces must join without a gap: after 8192 bytes the next has to start at 8192. Once the
    // copy is broken all later pieces are ignored, but the file stays open until CloseVssDownload
    // removes it.
    if (offset != m_downBytes) {  // a piece is missing or repeated
        WriteLog(3, "Download of %s: a piece at %lld where %lld was due; the copy is not kept.", path,
                 static_cast<long long>(offset), static_cast<long long>(m_downBytes));
        m_downBroken = true;
        return;
    }
    // Opened with the first good piece, so a download that brings no data leaves no file. A
    // leftover of the same name is emptied, and a symbolic link there makes the open fail.
    if (!m_downFile) {
        const std::string tmp = VssTempPath(m_strDownName);
        const int fd = tmp.empty() ? -1 : ::open(tmp.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 || !(m_downFile = ::fdopen(fd, "wb"))) {
            // When fdopen fails the stream does not own the descriptor, so it has to be closed by
            // hand.
            if (fd >= 0)
                ::close(fd);
            WriteLog(3, "Download of %s: cannot write %s.", path, tmp.c_str());
            m_downBroken = true;
            return;
        }
    }
    if (std::fwrite(data, 1, std::size_t(length), m_downFile) != std::size_t(length)) {
        WriteLog(3, "Download of %s: writing the copy failed.", path);
        m_downBroken = true;
        return;
    }
    // Counted only after the whole piece was written, so the number is both the next offset due
    // and the size compared with the total at the end.
    m_downBytes += length;
    const std::int64_t now = NowMs();
    if (total > 0 && now - m_lastProgressMs >= 801) {
        m_lastProgressMs = now;
        // The share before this piece: a piece at 50000 of 200000 shows 25. The product is taken
        // in 64 bits, so large files do not overflow it.
        const int percent = int(offset * 100 / total);
        const std::string name = m_strDownName;
        QMetaObject::invokeMethod(
            this,
            [this, percent, name] {
                std::lock_guard<std::mutex> lock(m_downLock);
                // The call may run after the file has ended or the next one has begun; its old
                // percentage must not overwrite the final text or land in another row.
                if (m_bDownload && name == m_strDownName)
                    SetDownCell(m_nDownRow, QStringLiteral("%1 (%2%)...").arg(LoadStr(496)).arg(percent));
            },
            Qt::QueuedConnection);
    }
}

// Ends the current copy and, if it is to be kept, gives it its final name. It takes m_downLock
// itself, so callers have to release it first. With no file open it only clears the name.
void CSearchRecDlg::CloseVssDownload(bool keep)
{
    // No later piece of this file is taken: it would open the copy again.
    std::lock_guard<std::mutex> lock(m_downLock);
    const std::string name = std::move(m_strDownName);
    // A moved-from string has no guaranteed content, and the empty name is what makes
    // OnDownloadData refuse further pieces.
    m_strDownName.clear();
    if (!m_downFile)
        return;
    // Closing writes out what is still buffered, so a full disk may show only here; such a copy is
    // not kept either.
    const bool written = std::fclose(m_downFile) == 0;
    m_downFile = nullptr;
    const std::string tmp = VssTempPath(name);
    if (tmp.empty())
        return;
    // Cuts the four characters of ".tmp": "cam1.tmp" becomes "cam1.avi".
    const std::string avi = tmp.substr(0, tmp.size() - 4) + ".avi";
    struct stat st {};
    if (!keep || !written || ::stat(avi.c_str(), &st) == 0) {
        // A stopped or failed copy goes; an existing file of that name stays.
        ::unlink(tmp.c_str());
        return;
    }
    // Both names are in the same folder, so the complete file appears under its final name in one
    // step.
    std::rename(tmp.c_str(), avi.c_str());
}

// Settles the file that ended and then starts the next checked row below it. A notice for a file
// other than the current one is ignored, so a late one cannot end its successor.
void CSearchRecDlg::OnDownloadFinished(const std::string& path)
{
    bool whole;
    bool refused;
    {
        std::lock_guard<std::mutex> lock(m_downLock);
        if (!m_bDownload || path != m_strDownName)
            return;
        // Without a known size the copy is taken as whole if no piece failed. With one, the bytes
        // must match exactly: 900 of 1000 is a failure.
        whole = !m_downBroken && (m_downTotal < 0 || m_downBytes == m_downTotal);
        refused = m_downRefused;
        if (!whole)
            WriteLog(3, "Download of %s ended with %lld of %lld bytes; the copy is not kept.", path.c_str(),
                     static_cast<long long>(m_downBytes), static_cast<long long>(m_downTotal));
    }
    CloseVssDownload(whole);
    // A refusal may be the platform's bound of replays and downloads for
    // this client: the row says it was refused, not that it broke.
    SetDownCell(m_nDownRow, LoadStr(whole ? 494 : refused ? 5906 : 506));
    for (int row = m_nDownRow + 1; row < m_ctlList->GetItemCount(); ++row) {
        if (!m_ctlList->GetCheck(row))
            continue;
        const int ret = StartVssDownload(row);
        // This row is now downloading and its own end will continue the batch from there. A file
        // playing in a pane gives -1 and is passed over with its cell unchanged.
        if (ret > 0 || ret < -1)
            return;
        if (ret == 0)
            SetDownCell(row, LoadStr(506));
    }
    {
        std::lock_guard<std::mutex> lock(m_downLock);
        m_strDownName.clear();
    }
    // Reached only when no further row could be started, which ends the batch.
    SetDownloadLock(false);
}

void CSearchRecDlg::OnDownloadFailed(const std::string& path)
{
    {
        std::lock_guard<std::mutex> lock(m_downLock);
        if (!m_bDownload || path != m_strDownName)
            return;
        WriteLog(3, "Download of %s failed: the platform server refused it or ended it early.", path.c_str());
        // Marks the copy as broken before the common ending runs; otherwise a download refused
        // before its size was known would count as whole. It is called a refusal only if no byte
        // had been written.
        m_downBroken = true;
        m_downRefused = m_downBytes == 0;
    }
    OnDownloadFinished(path);
}

// Ends the running file and the batch with it, since no next row is started from here. The partial
// copy is removed.
void CSearchRecDlg::StopVssBatch()
{
    std::string name;
    {
        std::lock_guard<std::mutex> lock(m_downLock);
        // Copied because the library is called without the lock, and CloseVssDownload clears the
        // original.
        name = m_strDownName;
    }
    SetDownloadLock(false);
    SetDownCell(m_nDownRow, LoadStr(464));
    if (!name.empty())
        m_vss->DownloadStop(PickedVssTarget(), name);
    CloseVssDownload(false);  // clears the name
}

// ---- the main window's platform messages ------------------------------------

bool CSearchRecDlg::OnVxRecordMessage(UINT msg, WPARAM wParam, platform::Payload& payload)
{
    switch (msg) {
    case WM_VX_REC_SEARCH_RESPONSE:
        // A null answer is passed on here, unlike in the other cases, because the handler treats
        // it as a failed search.
        OnReplaySearchResponse(reinterpret_cast<const VX_SEARCH_ANSWER*>(wParam));
        return true;
    case WM_VX_DATE_SEARCH_RESPONSE:
        // The map holds one character for each of the 1440 minutes of a day. Reading is bounded to
        // that length, so it need not be terminated; a missing map becomes an empty one and shows
        // a day without recordings.
        if (const auto* a = reinterpret_cast<const VX_DATE_SEARCH_ANSWER*>(wParam))
            OnReplaySearchByDateResponse(fixedtext::Text(a->szKey), a->nChannel,
                                         a->pMinuteMap ? std::string(a->pMinuteMap, strnlen(a->pMinuteMap, 1440))
                                                       : std::string(),
                                         a->nYear, a->nMonth, a->nDay);
        return true;
    case WM_VX_REPLAY_RESPONSE:
        if (const auto* a = reinterpret_cast<const VX_REPLAY_ANSWER*>(wParam))
            OnReplayStartResponse(*a);
        return true;
    case WM_VX_REPLAY_STOPPED:
        if (const auto* n = reinterpret_cast<const VX_FILE_NOTICE*>(wParam))
            OnReplayStopped(fixedtext::Text(n->szFilePath));
        return true;
    case WM_VX_DOWNLOAD_FINISHED:
        if (const auto* n = reinterpret_cast<const VX_FILE_NOTICE*>(wParam))
            OnDownloadFinished(fixedtext::Text(n->szFilePath));
        return true;
    case WM_VX_DOWNLOAD_RESPONSE:
        // Result 0 starts the bytes; any other ends the download.
        if (const auto* n = reinterpret_cast<const VX_FILE_NOTICE*>(wParam);
            n && payload.Get<VxMessage>() && payload.Get<VxMessage>()->lParam != 0)
            OnDownloadFailed(fixedtext::Text(n->szFilePath));
        return true;
    case WM_VX_DATE_REPLAY_STOPPED:
        if (const auto* n = reinterpret_cast<const VX_CHANNEL_NOTICE*>(wParam))
            OnReplayByDateStopped(fixedtext::Text(n->szKey), n->nChannel);
        return true;
    default:
        // Not a record message of the platform; the caller may still handle it.
        return false;
    }
}
