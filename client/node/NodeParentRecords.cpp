// Record search, replay and download for parent nodes: a parent's search of
// this node's files (OnRecSearchRequest) or of a camera's own storage, its
// search by day (OnDateSearchRequest), its replay or download of a file
// (OnFileRequest, OnFileControl) and its replay of a channel's day
// (OnDateReplayRequest, OnDateReplayControl). The searches and the file
// workers run on threads of their own (the UI thread never waits on the disk)
// and answer through the node library to the connection that asked.
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "app/ChannelKey.h"
#include "app/ChannelNumber.h"
#include "app/Log.h"
#include "components/blocks/CivilDate.h"
#include "components/vx/VxApi.h"
#include "node/NodeHost.h"
#include "node/NodeServices.h"
#include "node/ParentWorkers.h"
#include "platform/WinMessages.h"
#include "playback/LocalRecSearch.h"
#include "playback/RecLengthCache.h"
#include "playback/RemoteRecText.h"
#include "playback/SearchRecDlg.h"

namespace {

// A search for a parent: one body on its own thread, then its end message.
class ParentSearch : public CThread {
public:
    ParentSearch(std::function<void(const std::atomic<bool>&)> body, platform::HWND notify)
        : body_(std::move(body)), notify_(notify)
    {
    }
    void SetId(int id) { id_ = id; }
    DWORD Run() override
    {
        body_(cancel_);
        PostMessage(notify_, WM_REPLAY_THREAD_END, static_cast<WPARAM>(id_), {});
        return 0;
    }

protected:
    void OnStopRequested() override { cancel_ = true; }

private:
    std::function<void(const std::atomic<bool>&)> body_;
    platform::HWND notify_;
    int id_ = 0;
    std::atomic<bool> cancel_{false};
};

pb::DateTime ParseTime(const char* text)
{
    pb::DateTime t;
    std::sscanf(text, "%d-%d-%d %d:%d:%d", &t.year, &t.month, &t.day, &t.hour, &t.minute, &t.second);
    return t;
}

// Only a regular file inside the Record folder of a storage path of a
// record scheme may be read for a parent: the path comes from outside.
bool IsServedRecordFile(const std::string& path, const std::vector<pb::SchemeSnapshot>& schemes)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    if (!fs::is_regular_file(path, ec))
        return false;
    const fs::path real = fs::weakly_canonical(path, ec);
    if (ec)
        return false;
    for (const pb::SchemeSnapshot& s : schemes)
        for (const std::string& root : s.paths) {
            const fs::path base = fs::weakly_canonical(fs::path(root) / "Record", ec);
            if (ec)
                continue;
            const std::string b = base.string() + "/";
            if (real.string().compare(0, b.size(), b) == 0)
                return true;
        }
    return false;
}

}  // namespace

void NodeServices::StartParentSearch(std::function<void(const std::atomic<bool>&)> body)
{
    auto search = std::make_unique<ParentSearch>(std::move(body), Hwnd());
    ParentSearch* s = search.get();
    const int id = m_replays.Add(std::move(search));
    s->SetId(id);
    if (!s->Start())
        m_replays.Remove(id);
}

bool NodeServices::SearchCameraRecFiles(const VX_SEARCH_REQUEST& q, const std::string& address, int conn)
{
    CSearchRecDlg* recordPage = m_host.RecordPage();
    if (!recordPage)
        return false;
    // The channel's own record first, else the first record of the address
    // that has a device link.
    int aux = 0;
    {
        std::lock_guard<CCriticalSection> lock(g_csConfig);
        for (const DEV_INFO& d : g_lstDevInfo)
            if (address == d.IPAddr && d.AuxPtz && d.AuxPtzId > 0) {
                const bool channel =
                    (d.DevType != DEV_TYPE_DVS || ChannelNumberOfName(d.DevName) == q.nChannel) &&
                    (d.DevType != DEV_TYPE_NVR || d.CurNVRChannel == q.nChannel);
                if (channel || aux == 0)
                    aux = static_cast<int>(d.AuxPtzId);
                if (channel)
                    break;
            }
    }
    if (aux <= 0)
        return false;
    pb::CameraQuery c;
    c.recType = q.nRecordKind >= 1 && q.nRecordKind <= 4 ? q.nRecordKind - 1 : 0;
    c.media = q.nMedia == 3 ? pb::kMediaVideo : q.nMedia == 1 ? pb::kMediaAudioVideo : pb::kMediaPicture;
    c.stream = q.nStream == 2 ? pb::kStreamAll : q.nStream == 1 ? pb::kStreamMain : pb::kStreamSub;
    c.minSize = std::to_string(q.nMinSize == -2 ? -1 : q.nMinSize);
    c.maxSize = std::to_string(q.nMaxSize == -2 ? -1 : q.nMaxSize);
    c.from = pb::SearchTimeText(ParseTime(q.szStartTime));
    c.to = pb::SearchTimeText(ParseTime(q.szEndTime));
    const int page = q.nPage < 0 ? 0 : q.nPage;
    pb::ParentSearch p;
    p.key = {aux, page, c.from, c.to};
    p.request.assign(q.szKey, strnlen(q.szKey, sizeof q.szKey));
    p.requestId = q.nRequestId;
    p.conn = conn;
    p.media = q.nMedia;
    p.source = q.nSource;
    p.text = pb::CameraSearchText(c, page);
    return recordPage->AddPendingSearch(std::move(p));
}

void NodeServices::OnRecSearchRequest(const VX_SEARCH_REQUEST& q, int conn)
{
    const ChannelKey key = ChannelKey::Parse(q.szKey);
    const bool split = key.hasMac;
    const std::string& address = key.address;
    if (q.nSource != 1) {
        // The device's own storage: the record page sends the search and
        // answers this parent when the device replies.
        if (!split || !SearchCameraRecFiles(q, address, conn))
            VX_RspReplaySearch(1, q.nRequestId, conn, q.szKey, q.nMedia, q.nSource, 0, nullptr);
        return;
    }
    pb::FileQuery query;
    bool found = false;
    if (split) {
        std::lock_guard<CCriticalSection> lock(g_csConfig);
        for (const DEV_INFO& d : g_lstDevInfo)
            if (address == d.IPAddr && (d.DevType != DEV_TYPE_DVS || ChannelNumberOfName(d.DevName) == q.nChannel) &&
                (d.DevType != DEV_TYPE_NVR || d.CurNVRChannel == q.nChannel || q.nChannel == 0)) {
                query.device = pb::SchemeDeviceOf(d);
                found = true;
                break;
            }
    }
    if (!found) {
        VX_RspReplaySearch(1, q.nRequestId, conn, q.szKey, q.nMedia, q.nSource, 0, nullptr);
        return;
    }
    query.recType = q.nRecordKind >= 1 && q.nRecordKind <= 4 ? q.nRecordKind - 1 : 0;
    query.stream = q.nStream == 2 ? pb::kStreamAll : q.nStream == 1 ? pb::kStreamMain : pb::kStreamSub;
    query.media = q.nMedia == 3 ? pb::kMediaVideo : q.nMedia == 1 ? pb::kMediaAudioVideo : pb::kMediaPicture;
    query.minSize = q.nMinSize == -2 ? -1 : q.nMinSize;
    query.maxSize = q.nMaxSize == -2 ? -1 : q.nMaxSize;
    query.from = ParseTime(q.szStartTime);
    query.to = ParseTime(q.szEndTime);
    const std::vector<pb::SchemeSnapshot> schemes = pb::SnapshotSchemes();
    StartParentSearch([q, conn, query, schemes](const std::atomic<bool>& cancel) {
        std::vector<pb::RecFileItem> files;
        pb::SearchLocalRecFile(query, schemes, files, [&] { return cancel.load(); });
        std::string text;
        for (const pb::RecFileItem& f : files)
            text += f.path + "?" + f.size + "|";
        if (files.empty() || text.size() >= 2096128 || cancel)
            VX_RspReplaySearch(1, q.nRequestId, conn, q.szKey, q.nMedia, q.nSource, 0, nullptr);
        else
            VX_RspReplaySearch(0, q.nRequestId, conn, q.szKey, q.nMedia, q.nSource, static_cast<int>(files.size()),
                               text.c_str());
    });
}

namespace {

// The day record of a parent's day search or replay: the device of the key,
// found by its address (its serial as the by-day search compares it).
pb::RecDayInfo ParentDay(const ChannelKey& key, int channel, int year, int month, int day)
{
    pb::RecDayInfo d;
    if (key.hasMac)
        d.address = key.address;
    d.channel = channel;
    d.year = year;
    d.month = month;
    d.day = day;
    std::lock_guard<CCriticalSection> lock(g_csConfig);
    for (const DEV_INFO& dev : g_lstDevInfo)
        if (d.address == dev.IPAddr) {
            d.devSN.assign(dev.DevSN, strnlen(dev.DevSN, sizeof dev.DevSN));
            break;
        }
    return d;
}

}  // namespace

// The node library holds a parent to kVxMaxFileSessions open sessions; the
// workers of sessions it stopped may still be ending, and a parent that
// starts and stops in a loop gets no more threads than that here either.
bool NodeServices::HasWorkerRoom(int conn) const
{
    if (m_replays.WorkersOf(conn) < kVxMaxFileSessions)
        return true;
    WriteLog(3, "NodeServices: connection %d already has %d replay and download workers", conn, kVxMaxFileSessions);
    return false;
}

void NodeServices::OnDateSearchRequest(const VX_DATE_SEARCH_REQUEST& q, int conn)
{
    pb::RecDayInfo day = ParentDay(ChannelKey::Parse(q.szKey), q.nChannel, q.nYear, q.nMonth, q.nDay);
    const std::vector<pb::SchemeSnapshot> schemes = pb::SnapshotSchemes();
    StartParentSearch([q, conn, day, schemes](const std::atomic<bool>& cancel) mutable {
        pb::RecLengthCache lengths;
        pb::SearchLocalRecByDate(day, schemes, lengths, [&] { return cancel.load(); });
        const double ole = civil::OleDayFromDate(q.nYear, q.nMonth, q.nDay);
        VX_RspReplaySearchByDate(0, q.nRequestId, conn, &q, q.nChannel, day.map.c_str(), &ole);
    });
}

void NodeServices::OnDateReplayRequest(const VX_DATE_REPLAY_REQUEST& q, int conn)
{
    int id = -1;
    if (!m_host.Closing() && HasWorkerRoom(conn)) {
        const pb::RecDayInfo day = ParentDay(ChannelKey::Parse(q.szKey), q.nChannel, q.nYear, q.nMonth, q.nDay);
        const std::vector<pb::SchemeSnapshot> schemes = pb::SnapshotSchemes();
        // The day's files are listed on the worker's thread, never here.
        auto lister = [day, schemes](const std::function<bool()>& cancelled) {
            pb::RecDayInfo d = day;
            pb::SearchLocalRecByDate(d, schemes, pb::SharedLengthCache(), cancelled);
            std::vector<DayFile> files;
            for (const pb::RecDayFile& f : d.files)
                files.push_back({f.path, f.startSecond, f.seconds});
            return files;
        };
        id = m_replays.AddReplayByDate(std::make_unique<CReplayByDateThread>(q, conn, lister, Hwnd()));
    }
    if (id >= 0)
        return;
    // Not left waiting: the parent hears at once that nothing plays.
    WriteLog(3, "NodeServices::OnDateReplayRequest(): the replay of %.*s channel %d not started", kVxKeyLen, q.szKey,
             q.nChannel);
    VX_NotifyReplayStopByDate(q.nRequestId, conn, &q, q.nChannel);
}

void NodeServices::OnDateReplayControl(UINT msg, const VX_CHANNEL_NOTICE& c, int conn)
{
    switch (msg) {
    case WM_VX_DATE_REPLAY_CONTROL:
        m_replays.ControlDateReplay(c.szKey, c.nChannel, c.nValue, conn);
        break;
    case WM_VX_DATE_REPLAY_SEEK:
        m_replays.SeekDateReplay(c.szKey, c.nChannel, c.nValue, conn);
        break;
    case WM_VX_DATE_REPLAY_SPEED:
        m_replays.SetDateReplaySpeed(c.szKey, c.nChannel, c.nValue, conn);
        break;
    default:
        break;
    }
}

void NodeServices::OnFileRequest(UINT msg, const VX_FILE_REQUEST& q, int conn)
{
    const bool replay = msg == WM_VX_REPLAY_REQUEST;
    const std::string path(q.szFilePath, strnlen(q.szFilePath, sizeof q.szFilePath));
    int id = -1;
    if (!m_host.Closing() && HasWorkerRoom(conn) && IsServedRecordFile(path, pb::SnapshotSchemes())) {
        if (replay)
            id = m_replays.AddReplay(std::make_unique<CReplayThread>(q, conn, Hwnd()));
        else
            id = m_replays.AddDownload(std::make_unique<CDownloadThread>(q, conn, Hwnd()));
    }
    if (id >= 0)
        return;
    WriteLog(3, "NodeServices::OnFileRequest(): %s of %s refused", replay ? "replay" : "download", path.c_str());
    if (replay)
        VX_RspReplayStart(1, q.nRequestId, conn, &q, q.nStream, q.nChannel, nullptr, nullptr, q.szFilePath, 0);
    else
        VX_RspDloadStart(1, q.nRequestId, conn, &q, q.nStream, q.nChannel, 1, 0, q.szFilePath);
}

void NodeServices::OnFileControl(UINT msg, const VX_REPLAY_CONTROL& c, int conn)
{
    switch (msg) {
    case WM_VX_REPLAY_CONTROL:
        m_replays.ControlReplay(c.szFilePath, c.nValue, conn);
        break;
    case WM_VX_REPLAY_SEEK:
        m_replays.SeekReplay(c.szFilePath, c.nValue, conn);
        break;
    case WM_VX_REPLAY_SPEED:
        m_replays.SetReplaySpeed(c.szFilePath, c.nValue, conn);
        break;
    case WM_VX_DOWNLOAD_STOP:
        m_replays.StopDownload(c.szFilePath, conn);
        break;
    default:
        break;
    }
}
