// The device management page's lower group: the LAN search list, one found
// device's network settings and factory restore, and the timers.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>

#include <arpa/inet.h>

#include <cstring>
#include <memory>
#include <system_error>

#include "admin/AdminRight.h"
#include "admin/DevPageStrings.h"
#include "admin/PageText.h"
#include "admin/DevicePageHost.h"
#include "admin/SettingDevInfoDlg.h"
#include "app/ConfigDocument.h"
#include "app/CtrlId.h"
#include "app/Log.h"
#include "app/StrFunc.h"
#include "components/lansearch/CSearchIPCDriver.h"
#include "platform/MessageWindow.h"
#include "platform/StringTable.h"
#include "platform/WinMessages.h"
#include "platform/WorkerThread.h"
#include "ui/GdipButton.h"
#include "ui/ReportCtrl.h"
#include "ui/ResMsgDlg.h"

using namespace devpage;

namespace {

constexpr UINT kMsgLanRequestDone = WM_USER + 1;

// A found device's answer to a network write or a factory restore.
struct LanRequestDone {
    bool restore;
    int index;
    SEARCH_IPC_INFO rec;
    int result;
};

bool ParseIp(const std::string& text, std::uint8_t out[4])
{
    in_addr a{};
    if (inet_pton(AF_INET, text.c_str(), &a) != 1)
        return false;
    std::memcpy(out, &a.s_addr, 4);
    return true;
}

}  // namespace

SEARCH_IPC_INFO CSettingDevInfoDlg::WithDeviceLogin(const SEARCH_IPC_INFO& found) const
{
    // A device answers a search without its password; a write or a restore
    // carries the login typed in the form.
    SEARCH_IPC_INFO rec = found;
    const std::string user = Gbk(Field(1050)->text()), password = Gbk(Field(1052)->text());
    // An empty user name keeps the one from the search record, while the password is overwritten
    // even when the field is empty.
    if (!user.empty())
        CopyField(rec.szUser, user.c_str());
    CopyField(rec.szPassword, password.c_str());
    return rec;
}

// Has to run before StartLanRequest, which takes the handle of lanWnd_. The window is the way back
// from the worker thread: the message carries the outcome, and OnLanRequestDone runs in the
// window's callback instead of on the worker.
void CSettingDevInfoDlg::InitLanRequests()
{
    lanWnd_ = std::make_unique<platform::MessageWindow>([this](UINT msg, WPARAM, platform::Payload& p) -> LRESULT {
        if (msg == kMsgLanRequestDone)
            if (const LanRequestDone* d = p.Get<LanRequestDone>())
                OnLanRequestDone(d->restore, d->index, d->rec, d->result);
        return 0;
    });
}

// False before the first request, when there is no thread object yet. The modify and restore
// handlers ask this before they call StartLanRequest, which drops the old thread object.
bool CSettingDevInfoDlg::LanRequestBusy() const { return lanRequest_ && !lanRequest_->Finished(); }

// Runs one write or restore on a worker thread and reports through OnLanRequestDone in each case:
// by message when the call was made, directly with -1 when there is no search object or no thread
// could be started.
void CSettingDevInfoDlg::StartLanRequest(bool restore, int index, const SEARCH_IPC_INFO& rec)
{
    // The shared pointer is copied into the thread, so the search object outlives the call even if
    // the page lets go of m_pSearchCtrl meanwhile.
    const std::shared_ptr<ILanSearch> search = m_pSearchCtrl ? m_pSearchCtrl->Shared() : nullptr;
    if (!search) {
        OnLanRequestDone(restore, index, rec, -1);
        return;
    }
    const platform::HWND hwnd = lanWnd_->Hwnd();
    lanRequest_.reset();
    try {
        // Captured by value, without this: the thread touches no member of the page, and bytes
        // points into the lambda's own copy of rec.
        lanRequest_ = std::make_unique<platform::WorkerThread>([search, hwnd, restore, index, rec] {
            const auto* bytes = reinterpret_cast<const unsigned char*>(&rec);
            LanRequestDone d{restore, index, rec, 0};
            d.result = restore ? search->FactoryRestore(index, bytes, sizeof rec)
                               : search->SetNetParam(index, bytes, sizeof rec);
            PostMessage(hwnd, kMsgLanRequestDone, 0, platform::Payload::Make(d));
        });
    } catch (const std::system_error&) {
        OnLanRequestDone(restore, index, rec, -1);
    }
}

// A restore only tells its outcome. A successful write also brings the matching list row up to
// date, and the success message appears whether or not such a row is still there.
void CSettingDevInfoDlg::OnLanRequestDone(bool restore, int index, const SEARCH_IPC_INFO& rec, int result)
{
    if (restore) {
        if (result != 0) {
            WriteLog(-2, "CSettingDevInfoDlg::OnBnClickedBtnIpcModify():Restore IPC failed. error = %ld",
                     static_cast<long>(result));
            ShowMsg(kStrRestoreFailed);
            return;
        }
        ShowMsg(kStrRestored);
        return;
    }
    if (result != 0) {
        WriteLog(-2, "CSettingDevInfoDlg::OnBnClickedBtnIpcModify():Modify IPC failed. error = %ld",
                 static_cast<long>(result));
        ShowMsg(kStrNetWriteFailed);
        return;
    }
    // The row of the device written, if the list still shows it (a new
    // search may have started meanwhile).
    for (int row = 0; row < m_listIpc->GetItemCount(); ++row) {
        auto* found = reinterpret_cast<FOUND_IPC*>(m_listIpc->GetItemData(row));
        // The index alone is not enough: after a new search the same index can belong to another
        // device, so MAC and serial number must match too.
        if (!found || found->index != index || std::strcmp(found->info.szMac, rec.szMac) != 0 ||
            std::strncmp(found->info.szSerial, rec.szSerial, sizeof rec.szSerial) != 0)
            continue;
        CopyField(found->info.szIp, rec.szIp);
        CopyField(found->info.szGateway, rec.szGateway);
        CopyField(found->info.szMask, rec.szMask);
        CopyField(found->info.szDns1, rec.szDns1);
        CopyField(found->info.szDns2, rec.szDns2);
        // The order is that of list columns 0 to 4 as OnTimer fills them: address, mask, gateway,
        // first and second DNS.
        const char* cells[5] = {rec.szIp, rec.szMask, rec.szGateway, rec.szDns1, rec.szDns2};
        for (int c = 0; c < 5; ++c)
            m_listIpc->SetItemText(row, c, Wide(cells[c]));
        break;
    }
    ShowMsg(kStrNetModified);
}

// Each row owns its FOUND_IPC through the item data, so the records are deleted before the rows go
// and the pointers with them. m_pSelIpcInfo and m_lstSelIpc point into the same records and must
// be emptied here, or they would dangle.
void CSettingDevInfoDlg::ClearFoundList()
{
    for (int row = 0; row < m_listIpc->GetItemCount(); ++row)
        delete reinterpret_cast<FOUND_IPC*>(m_listIpc->GetItemData(row));
    m_listIpc->setRowCount(0);
    m_pSelIpcInfo = nullptr;
    m_lstSelIpc.clear();
}

void CSettingDevInfoDlg::OnBnClickedBtnIpcSearch()
{
    if (!m_pSearchCtrl || !m_pSearchCtrl->HasControl()) {
        WriteLog(6, "CSettingDevInfoDlg::OnBnClickedBtnIpcSearch(): m_pSearchCtrl is null.");
        return;
    }
    if (m_bSearching)
        OnStopSearch();
    else
        OnBeginSearch();
}

void CSettingDevInfoDlg::OnBeginSearch()
{
    WriteLog(6, "CSettingDevInfoDlg::OnBeginSearch(): Begin IPC search.");
    m_listIpc->setUpdatesEnabled(false);
    ClearFoundList();
    m_listIpc->setUpdatesEnabled(true);
    count1301_->clear();
    for (int id : {1141, 1144, 1142, 1143, 1145})
        Field(id)->clear();
    m_nSelIpcItem = 0;
    // OnTimer reads found devices from this index on, so a new search has to start at 0.
    m_nIpcCount = 0;
    m_pSearchCtrl->StartSearch();
    btnSearch_->SetButtonText(LoadStr(kStrStopSearch));
    Enable({1118, 1148, 1146, 1468}, true);
    timers_.SetTimer(TIMER_IPC_SEARCH, kSearchPollMs);
    m_bSearching = 1;
}

void CSettingDevInfoDlg::OnStopSearch()
{
    WriteLog(6, "CSettingDevInfoDlg::OnStopSearch(): Stop IPC search.");
    // The timer stops even without a search control. The rows and their records are left in the
    // list.
    timers_.KillTimer(TIMER_IPC_SEARCH);
    if (!m_pSearchCtrl)
        return;
    m_pSearchCtrl->StopSearch();
    m_nIpcCount = 0;
    m_bSearching = 0;
    btnSearch_->SetButtonText(LoadStr(kStrSearchCamera));
    Enable({1118, 1148, 1146, 1468}, false);
}

void CSettingDevInfoDlg::OnTimer(UINT_PTR id)
{
    if (id == TIMER_REOPEN_PANES) {
        timers_.KillTimer(TIMER_REOPEN_PANES);
        // A device whose login takes longer than the delay is tried again
        // rather than leaving its pane closed; after a minute it is given up.
        std::list<REOPEN_PANE> later;
        while (!m_lstReopen.empty()) {
            REOPEN_PANE p = m_lstReopen.front();
            m_lstReopen.pop_front();
            // tries goes up only when the reopening failed. With a limit of 3, a pane is kept
            // after its first and second failure and dropped at the third.
            if (!host_.ReopenPane(p.pane, p.dev) && ++p.tries < kReopenTries)
                later.push_back(p);
        }
        m_lstReopen.swap(later);
        if (!m_lstReopen.empty())
            timers_.SetTimer(TIMER_REOPEN_PANES, kReopenDelayMs);
        return;
    }
    // Only a running search is polled: a stopped one restarts its count.
    if (id != TIMER_IPC_SEARCH || !m_pSearchCtrl || !m_bSearching)
        return;
    const int n = m_pSearchCtrl->GetDevCount();
    // m_nIpcCount is the next index to read. With 2 read and 5 reported, indexes 2, 3 and 4 are
    // tried; if 3 fails, the loop ends with the count at 3 and the next tick starts there.
    for (int i = m_nIpcCount; i < n; ++i) {
        auto* found = new FOUND_IPC{};
        found->index = i;
        if (m_pSearchCtrl->GetDevInfo(i, reinterpret_cast<unsigned char*>(&found->info), sizeof found->info) != 0) {
            // Read again at the next tick: the count only grows past it once read.
            delete found;
            break;
        }
        ++m_nIpcCount;
        SEARCH_IPC_INFO& s = found->info;
        // The terminator is forced before the loop below, which runs until it meets one.
        s.szSerial[sizeof s.szSerial - 1] = '\0';
        // toupper is undefined for negative values, hence the cast through unsigned char.
        for (char* c = s.szSerial; *c; ++c)
            *c = static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
        const int row = m_listIpc->InsertItem(m_listIpc->GetItemCount(), Wide(s.szIp));
        const char* cells[] = {s.szMask, s.szGateway, s.szDns1, s.szDns2, s.szModel, s.szSerial, s.szMac};
        for (int c = 0; c < 7; ++c)
            m_listIpc->SetItemText(row, c + 1, Wide(cells[c]));
        m_listIpc->SetItemData(row, reinterpret_cast<std::intptr_t>(found));
    }
    count1301_->setText(QStringLiteral("%1 %2").arg(m_listIpc->GetItemCount()).arg(LoadStr(kStrUnit)));
}

void CSettingDevInfoDlg::OnNMClickListIpc()
{
    const int row = m_listIpc->GetNextItem(-1, CReportCtrl::LVNI_SELECTED);
    if (row < 0)
        return;
    m_pSelIpcInfo = reinterpret_cast<FOUND_IPC*>(m_listIpc->GetItemData(row));
    m_nSelIpcItem = row;
    // Control ids in column order: 1144 takes the gateway in column 2 and 1143 the first DNS in
    // column 3, so the ids are not ascending.
    const int ids[5] = {1141, 1142, 1144, 1143, 1145};
    for (int c = 0; c < 5; ++c)
        Field(ids[c])->setText(m_listIpc->GetItemText(row, c));
}

void CSettingDevInfoDlg::OnBnClickedChkSelectAll()
{
    chkInvert_->setChecked(false);
    for (int row = 0; row < m_listIpc->GetItemCount(); ++row)
        m_listIpc->SetCheck(row, chkAll_->isChecked());
}

void CSettingDevInfoDlg::OnBnClickedChkInvert()
{
    chkAll_->setChecked(false);
    if (!chkInvert_->isChecked())
        return;
    for (int row = 0; row < m_listIpc->GetItemCount(); ++row)
        m_listIpc->SetCheck(row, !m_listIpc->GetCheck(row));
}

// Only fills the form; no setting is written to a device before the modify button is pressed.
void CSettingDevInfoDlg::OnBnClickedBtnAutoObtain()
{
    if (!m_pSearchCtrl)
        return;
    Field(1141)->setText(QString::fromStdString(m_pSearchCtrl->GetFreeIp()));
    const std::pair<int, unsigned> params[] = {
        {1142, kLocalNetMask}, {1144, kLocalNetGateway}, {1143, kLocalNetDns1}, {1145, kLocalNetDns2}};
    for (const auto& [id, which] : params)
        Field(id)->setText(QString::fromStdString(m_pSearchCtrl->GetLocalNetParam(which)));
}

// Refuses blank fields, a missing selection, a running request and mismatched networks before it
// asks the operator, then hands a copy of the record to StartLanRequest. The outcome arrives later
// in OnLanRequestDone.
void CSettingDevInfoDlg::OnBnClickedBtnIpcModify()
{
    if (Refused())
        return;
    const std::pair<int, UINT> blanks[] = {
        {1141, kStrIpBlank}, {1142, kStrMaskBlank}, {1144, kStrGatewayBlank}, {1143, kStrDnsBlank}, {1145, kStrDnsBlank}};
    for (const auto& [id, msg] : blanks)
        if (Field(id)->text().trimmed().isEmpty()) {
            ShowMsg(msg);
            return;
        }
    if (!m_pSelIpcInfo) {
        ShowMsg(kStrSelectModifyDev);
        return;
    }
    // One request at a time: the press waits for the device's answer.
    if (m_nSelIpcItem < 0 || LanRequestBusy())
        return;
    const std::string ip = Gbk(Field(1141)->text()), mask = Gbk(Field(1142)->text()),
                      gw = Gbk(Field(1144)->text()), dns1 = Gbk(Field(1143)->text()),
                      dns2 = Gbk(Field(1145)->text());
    std::uint8_t a[4], m[4], g[4];
    // Parse failures short-circuit, so the octets are compared only when all three were filled. An
    // address ending in 255 is refused whatever the mask.
    bool same = ParseIp(ip, a) && ParseIp(mask, m) && ParseIp(gw, g) && a[3] != 255;
    for (int i = 0; same && i < 4; ++i)
        same = (g[i] & m[i]) == (a[i] & m[i]);
    if (!same) {
        ShowMsg(kStrSameNetwork);
        return;
    }
    if (!m_confirm(LoadStr(kStrAskNetWrite).arg(Wide(m_pSelIpcInfo->info.szIp)).arg(Wide(ip.c_str()))))
        return;
    // The typed values go to a copy: the listed record changes only once the
    // device took them.
    SEARCH_IPC_INFO rec = WithDeviceLogin(m_pSelIpcInfo->info);
    CopyField(rec.szIp, ip.c_str());
    CopyField(rec.szGateway, gw.c_str());
    CopyField(rec.szMask, mask.c_str());
    CopyField(rec.szDns1, dns1.c_str());
    CopyField(rec.szDns2, dns2.c_str());
    StartLanRequest(false, m_pSelIpcInfo->index, rec);
}

void CSettingDevInfoDlg::OnBnClickedBtnFactoryRestore()
{
    if (Refused())
        return;
    if (!m_pSelIpcInfo) {
        ShowMsg(kStrSelectDevice);
        return;
    }
    // One request at a time: the press waits for the device's answer.
    if (m_nSelIpcItem < 0 || LanRequestBusy())
        return;
    if (!m_confirm(LoadStr(kStrAskRestore).arg(Wide(m_pSelIpcInfo->info.szIp))))
        return;
    StartLanRequest(true, m_pSelIpcInfo->index, WithDeviceLogin(m_pSelIpcInfo->info));
}

void CSettingDevInfoDlg::OnBnClickedBtnBatchModifyIp()
{
    if (Refused())
        return;
    std::list<DEV_INFO> devices;
    std::set<std::string> taken;
    for (int row = 0; row < m_listIpc->GetItemCount(); ++row) {
        const auto* found = reinterpret_cast<const FOUND_IPC*>(m_listIpc->GetItemData(row));
        if (!found)
            continue;
        // Unticked devices count too: taken holds the address of each listed device, so it is
        // filled before the check box is looked at.
        taken.insert(found->info.szIp);
        if (!m_listIpc->GetCheck(row))
            continue;
        DEV_INFO d{};
        d.SearchIndex = found->index;
        d.SearchInfo = WithDeviceLogin(found->info);
        devices.push_back(d);
    }
    if (devices.empty())
        return;
    const int failed = m_changeAddresses(devices, m_pSearchCtrl.get(), taken);
    if (failed > 0)
        ShowMsgText(LoadStr(kStrIpChangeFailed).arg(failed).arg(devices.size()));
    else
        ShowMsg(kStrIpChanged);
}

// m_lstSelIpc gets pointers to the ticked rows' records and found gets copies in the same order.
// The pointers stay owned by the list, so ClearFoundList also empties m_lstSelIpc.
void CSettingDevInfoDlg::OnBnClickedBtnIpcAdd()
{
    if (Refused())
        return;
    m_lstSelIpc.clear();
    std::vector<SEARCH_IPC_INFO> found;
    for (int row = 0; row < m_listIpc->GetItemCount(); ++row) {
        auto* rec = reinterpret_cast<FOUND_IPC*>(m_listIpc->GetItemData(row));
        if (!rec || !m_listIpc->GetCheck(row))
            continue;
        m_lstSelIpc.push_back(rec);
        found.push_back(rec->info);
    }
    if (found.empty())
        return;
    const BatchAddResult r =
        admin_.BatchAdd(found, m_GroupInfo.GroupName, Gbk(Field(1050)->text()), Gbk(Field(1052)->text()));
    if (r.decoderGroup)
        FillGroupCombo();
    // Listed devices are named once per batch.
    if (r.listedBySerial > 0)
        ShowMsg(kStrAlreadyAdded);
    // Both messages can appear for one batch, for instance when one ticked device was listed
    // already and two were added.
    if (r.added > 0)
        ReportRegistration(admin_.RegisterFailures().empty() ? kStrDevAdded : kStrRegisterFailed);
}
