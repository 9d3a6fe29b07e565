// The main window's side of the node services: a parent's login check and
// device list request, the logins to the platform servers of VssInfo.xml and
// what those servers report (lists, states, alarms, their loss).
#include <cstring>

#include "admin/CfgManagerDlg.h"
#include "alarm/AlarmListDlg.h"
#include "app/ConfigDocument.h"
#include "app/StrFunc.h"
#include "components/vx/VxApi.h"
#include "live/VideoManagerDlg.h"
#include "live/VideoWnd.h"
#include "mainwnd/IPCClientDlg.h"
#include "node/NodeService.h"
#include "node/Qj2Login.h"
#include "node/VssServers.h"
#include "platform/StringTable.h"
#include "platform/WinMessages.h"
#include "playback/SearchRecDlg.h"
#include "ui/ResMsgDlg.h"

namespace {

// A payload that holds no VxMessage gives 0, so the handlers below see a zero connection, handle
// or state and need no check of their own before the cast.
LPARAM LParamOf(platform::Payload& payload)
{
    const VxMessage* m = payload.Get<VxMessage>();
    return m ? m->lParam : 0;
}

}  // namespace

// The objects whose pointers arrive in wParam or lParam belong to this handler and go back through
// VX_Delete. The request cases copy the structure first and free the original before the call, so
// an early return in the called method cannot leak it. Keep the copy ahead of the delete: the copy
// is all the called method has left to read.
LRESULT CIPCClientDlg::OnVxMessage(UINT msg, WPARAM wParam, platform::Payload& payload)
{
    switch (msg) {
    case WM_VX_LOGIN_CHECK: {
        const VxLoginCheck* check = payload.Get<VxLoginCheck>();
        // The return value is the verdict on the parent. A missing payload or a closing window
        // gives 0 without asking CheckParentLogin.
        return check && !m_bClosing ? CheckParentLogin(*check) : 0;
    }
    case WM_VX_DEVLIST_REQUEST:
        OnVxDevListRequest(static_cast<int>(LParamOf(payload)));
        return 0;
    case WM_VSS_LOGIN_RESULT:
        if (VssLoginMsg* m = payload.Get<VssLoginMsg>())
            OnVssLoginResult(*m);
        return 0;
    case WM_VX_DEVLIST_RESPONSE:
        OnVxDevListResponse(reinterpret_cast<VX_DEVLIST_ANSWER*>(wParam), LParamOf(payload));
        return 0;
    case WM_VX_DEV_STATE:
        OnVxDevState(reinterpret_cast<VX_CHANNEL_NOTICE*>(wParam), static_cast<int>(LParamOf(payload)));
        return 0;
    case WM_VX_ALARM: {
        // This message carries two objects, the channel key in wParam and the alarm in lParam.
        // Both deletes stand outside the test, so an alarm that no list takes, or one that comes
        // while the window closes, is freed as well.
        auto* key = reinterpret_cast<VX_CHANNEL_NOTICE*>(wParam);
        auto* alarm = reinterpret_cast<DEV_ALARM_INFO*>(LParamOf(payload));
        if (key && alarm && m_pAlarmListDlg && !m_bClosing)
            m_pAlarmListDlg->OnRemoteAlarm(*key, *alarm);
        VX_Delete(key, kVxDeleteObject);
        VX_Delete(alarm, kVxDeleteObject);
        return 0;
    }
    case WM_VX_DEVLIST_CHANGED:
        // The message holds only a handle, and the server may have left g_lstVssInfo since it was
        // posted. Only a server still found there is asked for its list; the reply comes back
        // through OnVxDevListResponse.
        if (FindVssByHandle(static_cast<std::uintptr_t>(LParamOf(payload))))
            VX_InviteDeviceList(static_cast<VX_HANDLE>(LParamOf(payload)));
        return 0;
    case WM_VX_SERVER_DISCONNECT:
        OnVxServerDisconnect(static_cast<std::uintptr_t>(LParamOf(payload)));
        return 0;
    case WM_VX_VIDEO_REQUEST:
        if (auto* r = reinterpret_cast<VX_VIDEO_REQUEST*>(wParam)) {
            const VX_VIDEO_REQUEST copy = *r;
            VX_Delete(r, kVxDeleteObject);
            OnVxVideoRequest(copy, static_cast<int>(LParamOf(payload)));
        }
        // This case returns 1 even for a null request, while the other notices here return 0.
        return 1;
    case WM_VX_VIDEO_CLOSE:
        if (auto* r = reinterpret_cast<VX_VIDEO_REQUEST*>(wParam)) {
            const VX_VIDEO_REQUEST copy = *r;
            VX_Delete(r, kVxDeleteObject);
            OnVxVideoClose(copy, static_cast<int>(LParamOf(payload)));
        }
        return 0;
    case WM_VX_VIDEO_RESPONSE:
        // The answer is read in place and freed afterwards, so OnVxVideoResponse must not keep its
        // address.
        if (auto* a = reinterpret_cast<VX_VIDEO_ANSWER*>(wParam)) {
            OnVxVideoResponse(*a, static_cast<int>(LParamOf(payload)));
            VX_Delete(a, kVxDeleteObject);
        }
        return 0;
    case WM_VX_PTZ_DIRECTION:
    case WM_VX_PRESET_LIST_REQUEST:
    case WM_VX_PTZ_PRESET:
    case WM_VX_PTZ_ADVANCE:
        // The four camera commands share one structure. The message number goes along because it
        // alone tells OnVxPtzRequest which part of the structure is filled in.
        if (auto* r = reinterpret_cast<VX_PTZ_REQUEST*>(wParam)) {
            const VX_PTZ_REQUEST copy = *r;
            VX_Delete(r, kVxDeleteObject);
            if (!m_bClosing)
                OnVxPtzRequest(msg, copy);
        }
        return 0;
    case WM_VX_PRESET_LIST_RESPONSE:
        if (auto* a = reinterpret_cast<VX_PRESET_LIST_ANSWER*>(wParam)) {
            const VX_PRESET_LIST_ANSWER copy = *a;
            VX_Delete(a, kVxDeleteObject);
            if (!m_bClosing)
                OnVxPresetListResponse(copy);
        }
        return 0;
    case WM_VX_REC_SEARCH_REQUEST:
        if (auto* r = reinterpret_cast<VX_SEARCH_REQUEST*>(wParam)) {
            const VX_SEARCH_REQUEST copy = *r;
            VX_Delete(r, kVxDeleteObject);
            if (!m_bClosing)
                OnVxRecSearchRequest(copy, static_cast<int>(LParamOf(payload)));
        }
        return 0;
    case WM_VX_DATE_SEARCH_REQUEST:
        if (auto* r = reinterpret_cast<VX_DATE_SEARCH_REQUEST*>(wParam)) {
            const VX_DATE_SEARCH_REQUEST copy = *r;
            VX_Delete(r, kVxDeleteObject);
            if (!m_bClosing)
                OnVxDateSearchRequest(copy, static_cast<int>(LParamOf(payload)));
        }
        return 0;
    case WM_VX_REPLAY_REQUEST:
    case WM_VX_DOWNLOAD_REQUEST:
        // There is no closing test here because OnVxFileRequest makes it and still sends the
        // parent a refusal. A test at this point would leave the request without an answer.
        if (auto* r = reinterpret_cast<VX_FILE_REQUEST*>(wParam)) {
            const VX_FILE_REQUEST copy = *r;
            VX_Delete(r, kVxDeleteObject);
            OnVxFileRequest(msg, copy, static_cast<int>(LParamOf(payload)));
        }
        return 0;
    case WM_VX_REPLAY_CONTROL:
    case WM_VX_REPLAY_SEEK:
    case WM_VX_REPLAY_SPEED:
    case WM_VX_DOWNLOAD_STOP:
        if (auto* c = reinterpret_cast<VX_REPLAY_CONTROL*>(wParam)) {
            const VX_REPLAY_CONTROL copy = *c;
            VX_Delete(c, kVxDeleteObject);
            OnVxFileControl(msg, copy, static_cast<int>(LParamOf(payload)));
        }
        return 0;
    case WM_VX_DATE_REPLAY_REQUEST:
        if (auto* r = reinterpret_cast<VX_DATE_REPLAY_REQUEST*>(wParam)) {
            const VX_DATE_REPLAY_REQUEST copy = *r;
            VX_Delete(r, kVxDeleteObject);
            OnVxDateReplayRequest(copy, static_cast<int>(LParamOf(payload)));
        }
        return 0;
    case WM_VX_DATE_REPLAY_CONTROL:
    case WM_VX_DATE_REPLAY_SEEK:
    case WM_VX_DATE_REPLAY_SPEED:
        // The control, seek and speed messages for replay by date reuse the channel notice as
        // their key; the value of the command is in lParam.
        if (auto* c = reinterpret_cast<VX_CHANNEL_NOTICE*>(wParam)) {
            const VX_CHANNEL_NOTICE copy = *c;
            VX_Delete(c, kVxDeleteObject);
            OnVxDateReplayControl(msg, copy, static_cast<int>(LParamOf(payload)));
        }
        return 0;
    default:
        // The record page takes the answers to its searches, replays and
        // downloads. Objects are freed with the payload.
        if (m_pSearchRecDlg && !m_bClosing)
            m_pSearchRecDlg->OnVxRecordMessage(msg, wParam, payload);
        return 0;
    }
}

// The list is built anew for each request, and an empty one is still answered, with a count of 0.
void CIPCClientDlg::OnVxDevListRequest(int conn)
{
    const std::vector<VSS_DEV_ITEM> items = BuildNodeDeviceList(m_szLocalMac);
    VX_RspDeviceList(0, conn, items.data(), static_cast<int>(items.size()));
}

// Only the first call creates the worker, so a repeated call cannot start a second round of
// logins. The object then stays, because OnVssLoginResult and OnVxServerDisconnect hand failed or
// lost servers back to it through Retry.
void CIPCClientDlg::StartVssLogin()
{
    if (m_pQj2Login)
        return;
    m_pQj2Login = new CQj2Login(Hwnd(), ConfigFilePath("VssInfo.xml"),
                                [](const char* a, int p, const char* u, const char* d) { return VX_Login(a, p, u, d); });
    m_pQj2Login->Start();
}

// A result with a handle brings an open session that this method must place: it is kept in
// g_lstVssInfo, or logged out when the window closes or the server is already there. A server
// counts as kept only once it has accepted the request for its device list.
void CIPCClientDlg::OnVssLoginResult(VssLoginMsg& m)
{
    if (m.passDone || m.info.hLogin == 0)
        return;  // the worker stays for the servers it tries again
    // While closing, no new entry is made that could own the session, so it is ended here.
    if (m_bClosing) {
        VX_LoginOut(static_cast<VX_HANDLE>(m.info.hLogin));
        return;
    }
    // A server logged in twice (a retry crossing a form's add) keeps its first login.
    for (const VSS_INFO& s : g_lstVssInfo)
        if (std::strcmp(s.DevName, m.info.DevName) == 0 && std::strcmp(s.IPAddr, m.info.IPAddr) == 0 &&
            s.nPort == m.info.nPort) {
            // Name, address and port must all agree to make a duplicate; the same machine on
            // another port is a server of its own. The new session is the one dropped, since panes
            // and lists already use the first handle.
            VX_LoginOut(static_cast<VX_HANDLE>(m.info.hLogin));
            return;
        }
    if (VX_InviteDeviceList(static_cast<VX_HANDLE>(m.info.hLogin)) == 1) {
        // Null means that no list has arrived yet. ReopenLostPlatformPanes and
        // OnVxServerDisconnect both test for it, so the pointer must be cleared before the entry
        // is copied into the list.
        m.info.pDevList = nullptr;
        g_lstVssInfo.push_back(m.info);
        WriteLog(6, "CIPCClientDlg::OnVssLoginResult(): logged in to the platform server %s.", m.info.DevName);
    } else if (m_pQj2Login) {
        // A session that cannot deliver a list is of no use, so it is closed before the worker
        // tries the server again; otherwise the next login would open a second one beside it.
        VX_LoginOut(static_cast<VX_HANDLE>(m.info.hLogin));
        m_pQj2Login->Retry({m.info.DevName, m.info.IPAddr, m.info.nPort, m.info.LoginName, m.info.Password});
    }
}

// Runs after each device list of a server and asks again for the video of panes that
// OnVxServerDisconnect recorded. An entry whose channel is missing or off line stays uninvited and
// gets another chance with the next list.
void CIPCClientDlg::ReopenLostPlatformPanes(const VSS_INFO& server)
{
    if (!server.pDevList)
        return;
    for (LostPlatformPane& lost : m_lstLostPlatformPanes) {
        // Entries are tied to a server by name, not by handle, because the new login has a new
        // handle.
        if (lost.invited || lost.server != server.DevName)
            continue;
        // Node, address and name are compared together, since several channels can share one node
        // and address. A state of 0 is off line and is passed over.
        for (const VSS_KEPT_ITEM& k : *server.pDevList)
            if (k.Item.nState != 0 && std::strcmp(k.Item.szNodeMac, lost.item.szNodeMac) == 0 &&
                std::strcmp(k.Item.szAddress, lost.item.szAddress) == 0 &&
                std::strcmp(k.Item.szName, lost.item.szName) == 0) {
                const std::string key = std::string(k.Item.szNodeMac) + ":" + k.Item.szAddress;
                VX_InviteDeviceVideo(static_cast<VX_HANDLE>(server.hLogin), key.c_str(), lost.stream, lost.channel);
                // The mark keeps the next list from inviting the same pane a second time.
                lost.invited = true;
                break;
            }
    }
}

// Ends the watch of one channel in the main grid and in the grid of each extended screen. Panes
// are matched on node, address and name, the same three fields used to record and reopen them.
void CIPCClientDlg::StopPlatformPanes(const VSS_DEV_ITEM& item)
{
    auto stopIn = [&](CVideoManagerDlg* grid) {
        if (!grid)
            return;
        for (int i = 0; i < CVideoManagerDlg::kPaneCount; ++i) {
            CVideoWnd* pane = grid->Pane(i);
            if (pane && pane->m_bVssWatch && std::strcmp(pane->m_VssItem.Item.szNodeMac, item.szNodeMac) == 0 &&
                std::strcmp(pane->m_VssItem.Item.szAddress, item.szAddress) == 0 &&
                std::strcmp(pane->m_VssItem.Item.szName, item.szName) == 0) {
                pane->StopPlatformWatch();
                // This leaves only the lambda, so the remaining grids are still searched.
                return;
            }
        }
    };
    stopIn(m_pVideoManagerDlg);
    for (SCREEN_INFO& s : m_lstScreen)
        stopIn(s.pVideoManager);
}

// Takes in a server's list: the kept list is updated first, with panes of vanished channels
// stopped on the way, then the trees are rebuilt and lost panes reopened from the new list. An
// answer for an unknown server, or one that comes while closing, changes nothing but is still
// freed.
void CIPCClientDlg::OnVxDevListResponse(VX_DEVLIST_ANSWER* answer, LPARAM handle)
{
    const bool inner = VX_IsInnerIp(static_cast<VX_HANDLE>(handle)) != 0;
    VSS_INFO* server = FindVssByHandle(static_cast<std::uintptr_t>(handle));
    if (server && answer && !m_bClosing) {
        const bool first = ApplyVssDeviceList(*server, answer->pItems, answer->nCount, inner, m_szLocalMac,
                                              [this](VSS_KEPT_ITEM& gone) {
                                                  WriteLog(6, "%s", "CIPCClientDlg::StopQj2Watch(): Begin...");
                                                  StopPlatformPanes(gone.Item);
                                                  WriteLog(6, "%s", "CIPCClientDlg::StopQj2Watch(): End.");
                                              });
        int online = 0;
        // This counts the list as received, while the log's last figure is the size of the kept
        // list, so the two totals can differ.
        for (int i = 0; i < answer->nCount; ++i)
            online += answer->pItems[i].nState != 0 ? 1 : 0;
        WriteLog(6, "CIPCClientDlg::OnVxDevListResponse(): the platform server %s lists %d devices (%d on line), %zu kept.",
                 server->DevName, answer->nCount, online, server->pDevList ? server->pDevList->size() : size_t{0});
        RebuildAllDevTrees();
        // Must follow ApplyVssDeviceList, because it looks for the lost channels in
        // server->pDevList.
        ReopenLostPlatformPanes(*server);
        // ListArrived stands before the window tests, so the notice record is updated on each
        // first list even when there is no window to show the message. Moving it behind them would
        // skip that update.
        if (first && m_vssNotices.ListArrived(*server) && m_pCfgManagerDlg && m_pResMsgDlg)
            m_pResMsgDlg->ShowMessage(LoadStr(1067), 2);
    }
    // The item array hangs on the answer, so it is released first; after the next delete its
    // pointer could no longer be read.
    if (answer)
        VX_Delete(answer->pItems, kVxDeleteInner);
    VX_Delete(answer, kVxDeleteObject);
}

void CIPCClientDlg::OnVxDevState(VX_CHANNEL_NOTICE* notice, int state)
{
    if (!notice)
        return;
    // strnlen bounds the read in case the key fills its array without a terminator. Key and
    // channel are copied here because the notice is freed two lines on, ahead of the early
    // returns.
    const std::string key(notice->szKey, strnlen(notice->szKey, sizeof notice->szKey));
    const int channel = notice->nChannel;
    VX_Delete(notice, kVxDeleteObject);
    if (m_bClosing)
        return;
    // The key has the form node:address and is cut at the first colon, so the node part itself
    // cannot contain one. A key without a colon, or with nothing before it, is dropped.
    const size_t colon = key.find(':');
    if (colon == std::string::npos || colon == 0)
        return;
    // A child whose devices flap sends reports in bursts: they are kept and
    // applied together on the next turn, and the trees change only the
    // items whose state changed.
    if (m_vssStates.Add(key.substr(0, colon).c_str(), key.substr(colon + 1).c_str(), channel, state))
        QMetaObject::invokeMethod(this, [this] { ApplyVssStates(); }, Qt::QueuedConnection);
}

// Applies the reports gathered by OnVxDevState in one go. Closing is tested again because the
// window may have begun to close between the queuing of this call and its turn.
void CIPCClientDlg::ApplyVssStates()
{
    if (m_bClosing)
        return;
    const VssStateChanges changes = m_vssStates.Apply();
    WriteLog(6, "CIPCClientDlg::ApplyVssStates(): %zu state reports, %zu items changed, %zu of no kept item.",
             changes.reports, changes.changed.size(), changes.unknown);
    for (const VSS_DEV_ITEM& item : changes.stopped)
        StopPlatformPanes(item);
    // This node's own parents see the server's devices in its list: they
    // hear each change too (a batch that changes nothing goes no further).
    for (const VssStateChanges::PassOn& p : changes.passOn)
        VX_ReportDeviceState(p.key.c_str(), p.channel, p.state);
    // Only the changed items are handed to the trees, unlike a new device list, which rebuilds
    // them entirely. A batch of repeated states therefore leaves them alone.
    if (!changes.changed.empty())
        ApplyVssStatesToTrees(changes.changed, changes.onlineChanged);
}

// The order matters throughout: panes are recorded while they still watch, then stopped; parents
// are told while the device list exists; the list is freed next, and the server's entry goes last
// because its name and login data are needed until then.
void CIPCClientDlg::OnVxServerDisconnect(std::uintptr_t handle)
{
    if (m_bClosing)
        return;
    VSS_INFO* server = FindVssByHandle(handle);
    if (!server)
        return;
    // Panes showing its channels say they reconnect and are opened again
    // when the server is back.
    auto remember = [&](CVideoManagerDlg* grid) {
        // A server lost before its first list has no channels, so no pane can be showing one.
        if (!grid || !server->pDevList)
            return;
        for (int i = 0; i < CVideoManagerDlg::kPaneCount; ++i) {
            CVideoWnd* pane = grid->Pane(i);
            if (!pane || !pane->m_bVssWatch)
                continue;
            for (const VSS_KEPT_ITEM& k : *server->pDevList)
                if (std::strcmp(pane->m_VssItem.Item.szNodeMac, k.Item.szNodeMac) == 0 &&
                    std::strcmp(pane->m_VssItem.Item.szAddress, k.Item.szAddress) == 0 &&
                    std::strcmp(pane->m_VssItem.Item.szName, k.Item.szName) == 0) {
                    // Stream and channel are recorded with the item so that the later invitation
                    // asks for the same picture, and grid and index say where it was shown. The
                    // closing false means not invited yet.
                    m_lstLostPlatformPanes.push_back(
                        {server->DevName, k.Item, pane->m_nVssStream, pane->m_nVssChannel, grid, i, false});
                    pane->ShowPlatformLost();
                    break;
                }
        }
    };
    remember(m_pVideoManagerDlg);
    for (SCREEN_INFO& s : m_lstScreen)
        remember(s.pVideoManager);
    if (server->pDevList)
        for (const VSS_KEPT_ITEM& k : *server->pDevList)
            StopPlatformPanes(k.Item);
    // State 0 tells this node's parents that each device of the lost server is off line. It has to
    // come before the delete below, which takes the devices away.
    ForEachVssOffline(*server, [](const char* key, int channel) { VX_ReportDeviceState(key, channel, 0); });
    delete server->pDevList;
    server->pDevList = nullptr;
    // Lost comes first in the condition so that the loss is noted even when no message can be
    // shown.
    if (m_vssNotices.Lost(*server) && m_pCfgManagerDlg && m_pResMsgDlg)
    {
        QString name;
        AnsiToWide(server->DevName, name);
        m_pResMsgDlg->ShowMessage(LoadStr(1068).arg(name), 2);
    }
    WriteLog(3, "CIPCClientDlg::OnVxServerDisconnect(): the platform server %s is lost; logging in again.",
             server->DevName);
    // Logged in to again with a growing pause until it answers.
    if (m_pQj2Login)
        m_pQj2Login->Retry({server->DevName, server->IPAddr, server->nPort, server->LoginName, server->Password});
    // The entry is found by its own address, so another server with equal data is not hit. After
    // the erase both server and the iterator are invalid, hence the immediate break and no use of
    // server below.
    for (auto it = g_lstVssInfo.begin(); it != g_lstVssInfo.end(); ++it)
        if (&*it == server) {
            g_lstVssInfo.erase(it);
            break;
        }
    // Only now is the server out of g_lstVssInfo; a rebuild before the erase would still find it
    // there.
    RebuildAllDevTrees();
}
