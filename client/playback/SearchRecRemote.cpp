// The record query page's searches on devices: the camera's own record
// search (paged on the camera), a recorder channel's day map on the ruler,
// and the camera searches the page sends for parent nodes. Answers come as
// window messages from the device-control event sink; each is matched to
// the device and the request it answers, and an answer of no pending search
// is dropped.
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "app/AppSettings.h"
#include "app/DeviceLabel.h"
#include "app/Log.h"
#include "app/StrFunc.h"
#include "components/blocks/FixedText.h"
#include "components/devctrl/IDeviceControl.h"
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


pb::DateTime FromQt(const QDateTime& t)
{
    return {t.date().year(), t.date().month(), t.date().day(), t.time().hour(), t.time().minute(),
            t.time().second()};
}

// Devices' answers come back here once read off the UI thread.
constexpr UINT kCameraAnswerReadMsg = 1024 + 30111;
constexpr UINT kDayMapReadMsg = 1024 + 30112;
constexpr UINT kTransferProgressReadMsg = 1024 + 30113;
constexpr UINT kTransferFailedReadMsg = 1024 + 30114;

// A camera's answer after reading. The text is parsed even when result reports a failure, since it
// may name the failed search and the reason; answer is empty when the text could not be read.
struct CameraAnswerRead {
    int auxPtzId = 0;
    int result = 0;
    std::optional<pb::CameraAnswer> answer;
};

// Here answer is empty both for a failed search and for unreadable text, so result has to be
// looked at first.
struct DayMapRead {
    int auxPtzId = 0;
    int result = 0;
    std::optional<pb::DayMapAnswer> answer;
};

}  // namespace

// Device messages pass through here twice. The first time, the raw text goes to offUi with its own
// copies of the id, the result and the text; the task then posts the parsed form back under a
// private message, and the second pass hands that to the page's handler on the window's thread. A
// message without the expected payload is ignored.
LRESULT CSearchRecDlg::OnPageMessage(UINT msg, WPARAM wParam, platform::Payload& payload)
{
    const int id = static_cast<int>(wParam);
    switch (msg) {
    // A device's text is read on the readers' thread, never here: a hostile
    // answer must not hold the window.
    case WM_SEARCH_REC_FILE_RESPONSE:
        if (const MaintAnswer* a = payload.Get<MaintAnswer>())
            offUi([hwnd = Hwnd(), id = a->AuxPtzId, result = PackedHigh8(a->packed), xml = a->xml] {
                PostMessage(hwnd, kCameraAnswerReadMsg, 0,
                            platform::Payload::Make(CameraAnswerRead{id, result, pb::ParseCameraAnswer(xml)}));
            });
        return 0;
    case WM_QUERY_NVR_REC_FILE_RESPONSE:
        if (const MaintAnswer* a = payload.Get<MaintAnswer>())
            offUi([hwnd = Hwnd(), id = a->AuxPtzId, result = PackedHigh8(a->packed), xml = a->xml] {
                // A failed search goes back unparsed, with its result alone.
                DayMapRead r{id, result, std::nullopt};
                if (result == 0)
                    r.answer = pb::ParseDayMapAnswer(xml);
                PostMessage(hwnd, kDayMapReadMsg, 0, platform::Payload::Make(std::move(r)));
            });
        return 0;
    case kCameraAnswerReadMsg:
        if (const CameraAnswerRead* r = payload.Get<CameraAnswerRead>())
            return OnSearchRemoteRecFileResponse(r->auxPtzId, r->result, r->answer);
        return 0;
    case kDayMapReadMsg:
        if (const DayMapRead* r = payload.Get<DayMapRead>())
            return OnQueryNVRRecFileResponse(r->auxPtzId, r->result, r->answer);
        return 0;
    // A failure takes the readers' queue too, so that no progress read
    // before it lands on the row the batch moves on to.
    case WM_TRANSFER_FAILED:
        if (const LPARAM* v = payload.Get<LPARAM>())
            offUi([hwnd = Hwnd(), id, event = static_cast<int>(*v)] {
                PostMessage(hwnd, kTransferFailedReadMsg, static_cast<WPARAM>(id), platform::Payload::Make<LPARAM>(event));
            });
        return 0;
    case WM_TRANSFER_PROGRESS:
        if (const std::string* t = payload.Get<std::string>())
            offUi([hwnd = Hwnd(), id, text = *t] {
                PostMessage(hwnd, kTransferProgressReadMsg, static_cast<WPARAM>(id),
                            platform::Payload::Make(std::optional<pb::TransferProgress>(pb::ParseTransferProgress(text))));
            });
        return 0;
    case kTransferFailedReadMsg:
        if (const LPARAM* v = payload.Get<LPARAM>())
            OnTransferFailed(id, static_cast<int>(*v));
        return 0;
    case kTransferProgressReadMsg:
        if (const auto* p = payload.Get<std::optional<pb::TransferProgress>>())
            OnDownloadProgress(id, *p);
        return 0;
    default:
        return 0;
    }
}

// Finds the picked device by name in the shared list and copies its record out under the lock, so
// the caller works without holding it. When the name is gone it returns false and leaves out
// untouched.
bool CSearchRecDlg::LiveDevice(DEV_INFO& out) const
{
    // The picked record is a copy: the device list holds the channel's
    // current control and id.
    std::lock_guard<CCriticalSection> lock(g_csConfig);
    for (const DEV_INFO& d : g_lstDevInfo)
        if (std::strncmp(d.DevName, m_oDevInfo.DevName, sizeof d.DevName) == 0) {
            out = d;
            return true;
        }
    return false;
}

// A recorder is known by its DevId when g_nLoginType is 1 and by its IPAddr otherwise, and name
// must have been built the same way. The channel must match too, since the list has a record for
// each channel looked up here.
bool CSearchRecDlg::NvrChannel(const std::string& name, int channel, DEV_INFO& out) const
{
    std::lock_guard<CCriticalSection> lock(g_csConfig);
    for (const DEV_INFO& d : g_lstDevInfo) {
        const std::string key =
            g_nLoginType == 1 ? fixedtext::Text(d.DevId) : fixedtext::Text(d.IPAddr);
        if (d.DevType == DEV_TYPE_NVR && d.CurNVRChannel == channel && key == name) {
            out = d;
            return true;
        }
    }
    return false;
}

// Asks the camera for one page, counted from 0. The shown rows go first, even if the request then
// cannot be sent. It returns -1 without a usable control and otherwise the device control's code,
// where 0 means the request was taken and an answer is now awaited.
int CSearchRecDlg::WriteAUXStringEx(int page)
{
    ClearRows();
    m_lstRecFile.clear();
    pb::CameraQuery q;
    q.recType = m_cmbType->currentIndex();
    q.media = m_cmbMedia->currentIndex();
    q.stream = m_cmbStream->currentIndex();
    // The sizes go out as typed, only trimmed, whereas ReadForm turns them into numbers for the
    // local search.
    q.minSize = m_edMin->text().trimmed().toStdString();
    q.maxSize = m_edMax->text().trimmed().toStdString();
    q.from = pb::SearchTimeText(FromQt(m_dtFrom->dateTime()));
    q.to = pb::SearchTimeText(FromQt(m_dtTo->dateTime()));
    DEV_INFO d{};
    if (!LiveDevice(d) || !d.AuxPtz || d.AuxPtzId <= 0) {
        WriteLog(6, "%s", "Search remote record file failed. the device AuxPtzCtrl is NULL.");
        return -1;
    }
    const std::string text = pb::CameraSearchText(q, page);
    const int ret = d.AuxPtz->SendMessage(d.AuxPtzId, kSystemControlMessage, kMsgRecordSearch, 0, text.c_str());
    WriteLog(6, "WriteAUXStringEx: ReturnCode = %d, AuxPTZId = %ld, MsgType = SYSTEM_CONTROL_MESSAGE, Cmd = %s", ret,
             static_cast<long>(d.AuxPtzId), text.c_str());
    if (ret == 0) {
        // The page and the two time texts are kept exactly as they were sent, because the answer
        // is matched on them as well as on the device. A refused request leaves nothing pending
        // and does not start the time limit.
        m_pending.ExpectOwn({d.AuxPtzId, page, q.from, q.to});
        m_searchTimer->start(s_searchTimeoutMs);
    }
    return ret;
}

// Asks for page 0 and returns; the page buttons stay off until OnSearchRemoteRecFileResponse knows
// how many pages there are.
void CSearchRecDlg::StartRemoteSearch()
{
    WriteLog(6, "%s", "CSearchRecDlg::OnBnClickedBtnSearch():Begin search remote record file.");
    if (WriteAUXStringEx(0) != 0) {
        Message(490);
        SetStatus(QString());
        return;
    }
    m_btnPrev->setEnabled(false);
    m_btnNext->setEnabled(false);
}

// Sends a ready-made search text to the device with this id. It returns -1 when the id is not
// positive or no listed device with a control has it, and otherwise the device control's code.
int CSearchRecDlg::SendCameraSearch(int auxPtzId, const std::string& text)
{
    DEV_INFO d{};
    bool found = false;
    {
        // The lock covers only the lookup. The send works on the copied record, so the device list
        // is not held while the request goes out.
        std::lock_guard<CCriticalSection> lock(g_csConfig);
        for (const DEV_INFO& x : g_lstDevInfo)
            if (x.AuxPtzId == auxPtzId && x.AuxPtz) {
                d = x;
                found = true;
                break;
            }
    }
    if (!found || auxPtzId <= 0)
        return -1;
    const int ret = d.AuxPtz->SendMessage(auxPtzId, kSystemControlMessage, kMsgRecordSearch, 0, text.c_str());
    WriteLog(6, "SendCameraSearch: ReturnCode = %d, AuxPTZId = %ld, Cmd = %s", ret, static_cast<long>(auxPtzId),
             text.c_str());
    return ret;
}

// Returns false if the camera did not take the request, and then nothing is registered and no
// answer will follow from here. A parent with empty text is registered without sending anything.
bool CSearchRecDlg::AddPendingSearch(pb::ParentSearch parent)
{
    // The device control answers every search on its own, so a parent's goes
    // at once, whatever else is asked of the camera.
    if (!parent.text.empty() && SendCameraSearch(parent.key.auxPtzId, parent.text) != 0)
        return false;
    // The deadline is on the steady clock, so a change of the system time neither shortens nor
    // stretches the wait.
    m_pending.AddParent(std::move(parent),
                        std::chrono::steady_clock::now() + std::chrono::milliseconds(s_searchTimeoutMs));
    ArmParentTimer();
    return true;
}

// The onParentAnswer callback comes first and m_vss hears the answer only when no callback is set.
// A result of 1 with a count of 0 stands for nothing found, and 0 goes with a count and a text.
void CSearchRecDlg::AnswerParent(const pb::ParentSearch& p, int result, int count, const std::string& text)
{
    if (onParentAnswer)
        onParentAnswer(p, result, count, text);
    else if (m_vss)
        m_vss->AnswerParent(p, result, count, text);
}

// One timer serves all waiting parents and is set to the nearest deadline, so this must run after
// each change to the parents' deadlines. With no deadline left the timer is stopped.
void CSearchRecDlg::ArmParentTimer()
{
    if (!m_parentTimer)
        return;
    const auto next = m_pending.NextDeadline();
    if (!next) {
        m_parentTimer->stop();
        return;
    }
    // Rounded up so that the timer does not fire just before the deadline and find nothing
    // expired: 0.4 ms left becomes 1 ms. A deadline already past becomes 0 and fires at the next
    // turn of the event loop.
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(*next - std::chrono::steady_clock::now()).count();
    m_parentTimer->start(int(std::max<long long>(0, left)));
}

void CSearchRecDlg::OnParentSearchTimeout()
{
    // A parent never waits for ever: the camera that does not answer has
    // found nothing for it.
    for (const pb::ParentSearch& p : m_pending.TakeExpired(std::chrono::steady_clock::now())) {
        WriteLog(6, "CSearchRecDlg: a parent's camera search got no answer in time, AuxPtzId=%d, page=%d",
                 p.key.auxPtzId, p.key.page);
        AnswerParent(p, 1, 0, {});
    }
    ArmParentTimer();
}

namespace {

// What the operator is told of a failed search of a device's own storage:
// the device control names why.
constexpr UINT kMsgNetworkTimeout = 490;

}  // namespace

// Only the three exact texts have a message of their own. Any other reason, an empty one included,
// is logged and shown as a refusal.
UINT CSearchRecDlg::SearchFailureMessage(const std::string& reason)
{
    if (reason == "timed out")
        return kMsgNetworkTimeout;
    if (reason == "malformed answer")
        return kMsgAnswerUnreadable;
    if (reason == "connection closed")
        return kMsgDeviceWentAway;
    // The device's own words, on one line of the log.
    std::string shown = reason.substr(0, 200);
    // The text is already cut to 200 bytes; line breaks and other control characters become spaces
    // to keep it on one log line. The cast matters where char is signed: bytes from 0x80 up would
    // count as negative and be blanked as well.
    for (char& c : shown)
        if (static_cast<unsigned char>(c) < 0x20)
            c = ' ';
    WriteLog(6, "CSearchRecDlg: the device refused the search (%s).", shown.c_str());
    return kMsgSearchRefused;
}

// Sorts an answer in three steps: a reported failure, then unreadable text, then a result matched
// to its search. Only the page's own search touches the timer, the status and the list; a parent's
// answer goes to AnswerParent and leaves the page as it is.
int CSearchRecDlg::OnSearchRemoteRecFileResponse(int auxPtzId, int result, const std::optional<pb::CameraAnswer>& a)
{
    WriteLog(6, "%s", "CSearchRecDlg::OnSearchRemoteRecFileResponse(): recv remote rec file response.");
    pb::ParentSearch parent;
    if (result != 0) {
        // The camera could not search, or did not answer in time: the search
        // the failure names hears it.
        int page = -1;
        // These stay at -1 and empty when the failure names no search, and TakeFailed then has
        // only the device id to go by. One of the two times is enough for the failure to count as
        // named.
        std::string from, to;
        if (a && !(a->from.empty() && a->to.empty())) {
            page = a->page;
            from = a->from;
            to = a->to;
        }
        switch (m_pending.TakeFailed(auxPtzId, page, from, to, &parent)) {
        case pb::PendingSearches::Match::kParent:
            AnswerParent(parent, 1, 0, {});
            break;
        case pb::PendingSearches::Match::kOwn:
            m_searchTimer->stop();
            SetStatus(QString());
            Message(SearchFailureMessage(a ? a->reason : std::string()));
            break;
        default:
            break;
        }
        return 0;
    }
    if (!a) {
        WriteLog(6, "%s", "CSearchRecDlg::OnSearchRemoteRecFileResponse():Parse remote rec file failed.");
        // Unreadable text gives neither page nor times, so only the device can be compared. A
        // parent's search on that camera stays pending and is ended by its own deadline.
        if (m_pending.Own() && m_pending.Own()->auxPtzId == auxPtzId) {
            m_pending.DropOwn();
            m_searchTimer->stop();
            SetStatus(QString());
            Message(kMsgAnswerUnreadable);
        }
        return -1;
    }
    // Device, page and both times must fit a pending search, so a late answer to an earlier page
    // is not shown as the current one. Whatever gets past the next two tests belongs to the page
    // itself.
    const pb::PendingSearches::Match m = m_pending.Take(auxPtzId, a->page, a->from, a->to, &parent);
    if (m == pb::PendingSearches::Match::kNone) {
        WriteLog(6, "CSearchRecDlg::OnSearchRemoteRecFileResponse(): answer of no pending search dropped, AuxPtzId=%d",
                 auxPtzId);
        return 0;
    }
    if (m == pb::PendingSearches::Match::kParent) {
        const std::string text = a->files.empty() ? std::string() : pb::PlatformResultText(a->files);
        // A parent gets a success only with both a positive count and a text; a count without
        // files is passed on as nothing found.
        if (a->fileCount <= 0 || text.empty())
            AnswerParent(parent, 1, 0, {});
        else
            AnswerParent(parent, 0, a->fileCount, text);
        return 0;
    }
    m_searchTimer->stop();
    // The count covers the camera's whole result while files holds the page asked for. With 20
    // rows a page, a count of 45 would give 3 pages although at most 20 files are in the list.
    m_nFileCount = a->fileCount;
    if (m_nFileCount <= 0 || a->files.empty()) {
        Message(489);
        SetStatus(QString());
        return 0;
    }
    m_lstRecFile = a->files;
    WriteLog(6, "CSearchRecDlg::OnSearchRemoteRecFileResponse(): recv remote rec file response,record file count=%d",
             m_nFileCount);
    m_btnStopDown->setEnabled(true);
    m_btnDownload->setEnabled(true);
    // The list holds just this page, so its rows start at 0 whichever page it is.
    m_nFirstRow = 0;
    ShowFirstResultPage();
    // Set again from the current page, because ShowFirstResultPage turns the previous button off
    // but never on. On page 2 of 3 both end up enabled.
    m_btnNext->setEnabled(m_nCurPage < m_nPageCount);
    m_btnPrev->setEnabled(m_nCurPage >= 2);
    return 0;
}

// Asks a recorder channel for the map of one day; OnQueryNVRRecFileResponse puts the answer on the
// ruler. The control is taken from the current device list where the channel is still there, and
// from the caller's record otherwise.
int CSearchRecDlg::SearchNVRRecByDate(const DEV_INFO& dev, const pb::RecDayInfo& day)
{
    DEV_INFO d = dev;
    {
        std::lock_guard<CCriticalSection> lock(g_csConfig);
        for (const DEV_INFO& x : g_lstDevInfo)
            if (x.AuxPtzId == dev.AuxPtzId && x.DevType == DEV_TYPE_NVR && x.CurNVRChannel == dev.CurNVRChannel)
                d = x;
    }
    if (!d.AuxPtz || d.AuxPtzId <= 0) {
        WriteLog(6, "%s", "SearchNVRRecByDate:Search NVR record file failed. the device AuxPtzCtrl is NULL.");
        return 0;
    }
    const std::string text = pb::DayMapText(day.channel, day.year, day.month, day.day);
    return d.AuxPtz->SendMessage(d.AuxPtzId, kNvrReplayMessage, kMsgNvrDayMap, 0, text.c_str());
}

// Takes a day map to the one ruler row that shows this recorder, channel and day. An answer that
// fits no listed channel or no row changes nothing.
int CSearchRecDlg::OnQueryNVRRecFileResponse(int auxPtzId, int result, const std::optional<pb::DayMapAnswer>& a)
{
    WriteLog(6, "%s",
             "CSearchRecDlg::OnQueryNVRRecFileResponse(): recv remote NVR rec file response.");
    if (result != 0) {
        WriteLog(6, "CSearchRecDlg::OnQueryNVRRecFileResponse(): the recorder's day search failed, AuxPtzId=%d",
                 auxPtzId);
        Message(489);
        return 0;
    }
    if (!a) {
        WriteLog(6, "%s", "CSearchRecDlg::OnQueryNVRRecFileResponse():Parse remote NVR rec file failed.");
        return -1;
    }
    DEV_INFO dev{};
    bool found = false;
    {
        std::lock_guard<CCriticalSection> lock(g_csConfig);
        // The id alone does not settle the channel, so the channel named in the answer has to
        // match as well.
        for (const DEV_INFO& d : g_lstDevInfo)
            if (d.AuxPtzId == auxPtzId && d.DevType == DEV_TYPE_NVR && d.CurNVRChannel == a->channel) {
                dev = d;
                found = true;
                break;
            }
    }
    if (!found)
        return 0;
    // Built by the same rule as in NvrChannel, since it is compared with the row's name.
    const std::string key =
        g_nLoginType == 1 ? fixedtext::Text(dev.DevId) : fixedtext::Text(dev.IPAddr);
    for (int k = 0; k < pb::kRulerRows; ++k) {
        // A negative rowIndex marks a row that is not in use.
        pb::PbStatus& r = m_oPBStatus[k];
        if (r.rowIndex < 0 || r.name != key || r.dayInfo.channel != a->channel)
            continue;
        // The answer of another day (the row was taken again) is not this row's.
        char day[16];
        // Year, month and day in eight digits: 2024, 3 and 7 give "20240307". An answer without a
        // day is accepted for the row as it stands.
        std::snprintf(day, sizeof day, "%04d%02d%02d", r.year, r.month, r.day);
        if (!a->day.empty() && a->day != day)
            continue;
        r.dayInfo.map = a->map;
        if (m_pTimeBar) {
            // The old map must leave the row before the new one is added, and the date is set
            // last, on the row just filled.
            m_pTimeBar->ClearRow(k);
            m_pTimeBar->AddRow(r.dayInfo.map.c_str(), GbkToWide(DeviceLabel(dev)).toStdString().c_str(), k);
            m_pTimeBar->SetRowDate(k, r.year, r.month, r.day);
        }
        break;
    }
    return 0;
}
