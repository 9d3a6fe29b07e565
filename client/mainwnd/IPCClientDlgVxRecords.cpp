// Record search, replay and download for parent nodes: the searches and the
// file workers run on threads of their own (the UI thread never waits on the
// disk) and answer through the node library to the connection that asked.
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "app/ChannelNumber.h"
#include "components/vx/VxApi.h"
#include "mainwnd/IPCClientDlg.h"
#include "node/ParentWorkers.h"
#include "platform/WinMessages.h"
#include "playback/LocalRecSearch.h"
#include "playback/RecLengthCache.h"

namespace {

// A search for a parent: one body on its own thread, then its end message.
class ParentSearch : public CThread {
public:
    ParentSearch(std::function<void(const std::atomic<bool>&)> body, platform::HWND notify)
        : body_(std::move(body)), notify_(notify)
    {
    }
    // Must be called before the thread starts, because Run reads the id for its end message.
    void SetId(int id) { id_ = id; }
    DWORD Run() override
    {
        // The body is expected to poll the flag and return early. The end message is posted after
        // it either way, so a cancelled search is reported as ended too.
        body_(cancel_);
        PostMessage(notify_, WM_REPLAY_THREAD_END, static_cast<WPARAM>(id_), {});
        return 0;
    }

protected:
    // Only raises the flag. It is atomic because the request comes from another thread than the
    // one that reads it.
    void OnStopRequested() override { cancel_ = true; }

private:
    std::function<void(const std::atomic<bool>&)> body_;
    platform::HWND notify_;
    int id_ = 0;
    std::atomic<bool> cancel_{false};
};

// Cuts the key at its first colon and returns the part behind it. On failure address is left as it
// was, so a caller that ignores the result keeps its initial value.
bool SplitKey(const char* key, std::string& address)
{
    const std::string k(key, strnlen(key, kVxKeyLen));
    const size_t colon = k.find(':');
    if (colon == std::string::npos || colon == 0)
        return false;
    address = k.substr(colon + 1);
    return true;
}

pb::DateTime ParseTime(const char* text)
{
    pb::DateTime t;
    // Reading stops at the first field that does not fit, and the fields after it keep their
    // defaults; a text with only a date sets no time.
    std::sscanf(text, "%d-%d-%d %d:%d:%d", &t.year, &t.month, &t.day, &t.hour, &t.minute, &t.second);
    return t;
}

// Days since 1899-12-30 of a civil date.
double OleDay(int y, int m, int d)
{
    // January and February count as the end of the year before, which puts the leap day last. For
    // 1 January 1970 this gives year 1969, era 4, yoe 369, doy 306 and doe 135080; 584388 + 135080
    // - 719468 is 0, and adding 25569 gives the result.
    y -= m <= 2;
    const long era = (y >= 0 ? y : y - 399) / 400;
    const long yoe = y - era * 400;
    const long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return static_cast<double>(era * 146097 + doe - 719468 + 25569);
}

// Only a regular file inside the Record folder of a storage path of a
// record scheme may be read for a parent: the path comes from outside.
bool IsServedRecordFile(const std::string& path, const std::vector<pb::SchemeSnapshot>& schemes)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    if (!fs::is_regular_file(path, ec))
        return false;
    // Links and parent-folder steps are resolved before the comparison, so a path that merely
    // starts with the right folder but leads out of it does not pass. The error code form reports
    // failure without throwing.
    const fs::path real = fs::weakly_canonical(path, ec);
    if (ec)
        return false;
    for (const pb::SchemeSnapshot& s : schemes)
        for (const std::string& root : s.paths) {
            const fs::path base = fs::weakly_canonical(fs::path(root) / "Record", ec);
            // A storage path that cannot be resolved is skipped, and the others are still tried.
            if (ec)
                continue;
            // The closing slash makes the match end at a folder name; without it a sibling such as
            // Record2 would pass as Record.
            const std::string b = base.string() + "/";
            if (real.string().compare(0, b.size(), b) == 0)
                return true;
        }
    return false;
}

}  // namespace

// The session manager owns the search and gives out its id, so the order is add, set the id,
// start. A thread that fails to start posts no end message, and its entry is therefore removed
// here.
void CIPCClientDlg::StartParentSearch(std::function<void(const std::atomic<bool>&)> body)
{
    auto search = std::make_unique<ParentSearch>(std::move(body), Hwnd());
    ParentSearch* s = search.get();
    const int id = m_ReplaySessionManager.Add(std::move(search));
    s->SetId(id);
    if (!s->Start())
        m_ReplaySessionManager.Remove(id);
}

void CIPCClientDlg::OnVxRecSearchRequest(const VX_SEARCH_REQUEST& q, int conn)
{
    std::string address;
    pb::FileQuery query;
    bool found = false;
    if (SplitKey(q.szKey, address)) {
        std::lock_guard<CCriticalSection> lock(g_csConfig);
        // Devices sharing an address are told apart by channel: one type by the number in its
        // name, the recorder type by its current channel, where a request for channel 0 accepts
        // the first one met.
        for (const DEV_INFO& d : g_lstDevInfo)
            if (address == d.IPAddr && (d.DevType != DEV_TYPE_DVS || ChannelNumberOfName(d.DevName) == q.nChannel) &&
                (d.DevType != DEV_TYPE_NVR || d.CurNVRChannel == q.nChannel || q.nChannel == 0)) {
                // The needed data is taken while the lock is held, as the worker runs after it is
                // released and must not refer to d.
                query.device = pb::SchemeDeviceOf(d);
                found = true;
                break;
            }
    }
    // Searches of a camera's own storage are answered by the record page
    // when the camera replies; that road is not open to parents yet.
    if (!found || q.nSource != 1) {
        VX_RspReplaySearch(1, q.nRequestId, conn, q.szKey, q.nMedia, q.nSource, 0, nullptr);
        return;
    }
    // Kinds 1 to 4 become 0 to 3, so 3 gives 2; any other kind falls back to 0, the same as kind
    // 1.
    query.recType = q.nRecordKind >= 1 && q.nRecordKind <= 4 ? q.nRecordKind - 1 : 0;
    query.stream = q.nStream == 2 ? pb::kStreamAll : q.nStream == 1 ? pb::kStreamMain : pb::kStreamSub;
    query.media = q.nMedia == 3 ? pb::kMediaVideo : q.nMedia == 1 ? pb::kMediaAudioVideo : pb::kMediaPicture;
    // Only -2 is translated, to -1; other limits pass unchanged.
    query.minSize = q.nMinSize == -2 ? -1 : q.nMinSize;
    query.maxSize = q.nMaxSize == -2 ? -1 : q.nMaxSize;
    query.from = ParseTime(q.szStartTime);
    query.to = ParseTime(q.szEndTime);
    const std::vector<pb::SchemeSnapshot> schemes = pb::SnapshotSchemes();
    // Everything is captured by value, since this method has returned, and its request is gone, by
    // the time the body runs.
    StartParentSearch([q, conn, query, schemes](const std::atomic<bool>& cancel) {
        std::vector<pb::RecFileItem> files;
        pb::SearchLocalRecFile(query, schemes, files, [&] { return cancel.load(); });
        std::string text;
        for (const pb::RecFileItem& f : files)
            text += f.path + "?" + f.size + "|";
        // Each file adds path?size| to the text. A result of 2096128 bytes or more is refused
        // whole instead of being cut, and an empty or cancelled search gets the same answer with a
        // count of 0.
        if (files.empty() || text.size() >= 2096128 || cancel)
            VX_RspReplaySearch(1, q.nRequestId, conn, q.szKey, q.nMedia, q.nSource, 0, nullptr);
        else
            VX_RspReplaySearch(0, q.nRequestId, conn, q.szKey, q.nMedia, q.nSource, static_cast<int>(files.size()),
                               text.c_str());
    });
}

void CIPCClientDlg::OnVxDateSearchRequest(const VX_DATE_SEARCH_REQUEST& q, int conn)
{
    pb::RecDayInfo day;
    SplitKey(q.szKey, day.address);
    day.channel = q.nChannel;
    day.year = q.nYear;
    day.month = q.nMonth;
    day.day = q.nDay;
    {
        std::lock_guard<CCriticalSection> lock(g_csConfig);
        for (const DEV_INFO& d : g_lstDevInfo)
            if (day.address == d.IPAddr) {
                // An unknown address leaves the serial number empty, and the search still runs
                // with the address and channel alone.
                day.devSN.assign(d.DevSN, strnlen(d.DevSN, sizeof d.DevSN));
                break;
            }
    }
    const std::vector<pb::SchemeSnapshot> schemes = pb::SnapshotSchemes();
    // The lambda is mutable because the search writes its result into the captured day, whose map
    // is then sent. The length cache is local, so searches running side by side share none.
    StartParentSearch([q, conn, day, schemes](const std::atomic<bool>& cancel) mutable {
        pb::RecLengthCache lengths;
        pb::SearchLocalRecByDate(day, schemes, lengths, [&] { return cancel.load(); });
        const double ole = OleDay(q.nYear, q.nMonth, q.nDay);
        VX_RspReplaySearchByDate(0, q.nRequestId, conn, &q, q.nChannel, day.map.c_str(), &ole);
    });
}

void CIPCClientDlg::OnVxFileRequest(UINT msg, const VX_FILE_REQUEST& q, int conn)
{
    const bool replay = msg == WM_VX_REPLAY_REQUEST;
    const std::string path(q.szFilePath, strnlen(q.szFilePath, sizeof q.szFilePath));
    int id = -1;
    // The id stays -1 when the window is closing or the path is not served, and then no worker is
    // made. A worker that was accepted answers the parent itself; any negative id leads to the
    // refusal below.
    if (!m_bClosing && IsServedRecordFile(path, pb::SnapshotSchemes())) {
        if (replay)
            id = m_ReplaySessionManager.AddReplay(std::make_unique<CReplayThread>(q, conn, Hwnd()));
        else
            id = m_ReplaySessionManager.AddDownload(std::make_unique<CDownloadThread>(q, conn, Hwnd()));
    }
    if (id >= 0)
        return;
    WriteLog(3, "CIPCClientDlg::OnVxFileRequest(): %s of %s refused", replay ? "replay" : "download", path.c_str());
    if (replay)
        VX_RspReplayStart(1, q.nRequestId, conn, &q, q.nStream, q.nChannel, nullptr, nullptr, q.szFilePath, 0);
    else
        VX_RspDloadStart(1, q.nRequestId, conn, &q, q.nStream, q.nChannel, 1, 0, q.szFilePath);
}

// A running session is addressed by file path and connection together, as one file may be open for
// several parents. The value is read as a command, a position or a speed according to the message,
// and stopping a download needs none.
void CIPCClientDlg::OnVxFileControl(UINT msg, const VX_REPLAY_CONTROL& c, int conn)
{
    switch (msg) {
    case WM_VX_REPLAY_CONTROL:
        m_ReplaySessionManager.ControlReplay(c.szFilePath, c.nValue, conn);
        break;
    case WM_VX_REPLAY_SEEK:
        m_ReplaySessionManager.SeekReplay(c.szFilePath, c.nValue, conn);
        break;
    case WM_VX_REPLAY_SPEED:
        m_ReplaySessionManager.SetReplaySpeed(c.szFilePath, c.nValue, conn);
        break;
    case WM_VX_DOWNLOAD_STOP:
        m_ReplaySessionManager.StopDownload(c.szFilePath, conn);
        break;
    default:
        break;
    }
}
