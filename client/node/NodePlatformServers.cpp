// The child servers this node logs in to (the platform servers of
// VssInfo.xml): their logins, the device lists and states they report, their
// loss and return, and the channels remembered across a restart.
#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "app/ChannelKey.h"
#include "app/ConfigDocument.h"
#include "app/Log.h"
#include "app/StrFunc.h"
#include "components/vx/VxApi.h"
#include "live/VideoManagerDlg.h"
#include "live/VideoWnd.h"
#include "node/NodeHost.h"
#include "node/NodeServices.h"
#include "node/Qj2Login.h"
#include "node/RemoteDevFile.h"
#include "node/VssServers.h"
#include "platform/Clock.h"
#include "platform/StringTable.h"

namespace {

bool SameItem(const VSS_DEV_ITEM& a, const VSS_DEV_ITEM& b)
{
    return std::strcmp(a.szNodeMac, b.szNodeMac) == 0 && std::strcmp(a.szAddress, b.szAddress) == 0 &&
           std::strcmp(a.szName, b.szName) == 0;
}

}  // namespace

void NodeServices::StartVssLogin()
{
    if (m_pQj2Login)
        return;
    m_pQj2Login = new CQj2Login(Hwnd(), ConfigFilePath("VssInfo.xml"),
                                [](const char* a, int p, const char* u, const char* d) { return VX_Login(a, p, u, d); });
    m_pQj2Login->Start();
}

void NodeServices::ForgetServer(const VSS_INFO& server)
{
    if (m_pQj2Login)
        m_pQj2Login->Forget(server.DevName, server.IPAddr, server.nPort);
}

void NodeServices::OnVssLoginResult(VssLoginMsg& m)
{
    if (m.passDone || m.info.hLogin == 0)
        return;  // the worker stays for the servers it tries again
    if (m_host.Closing()) {
        VX_LoginOut(static_cast<VX_HANDLE>(m.info.hLogin));
        return;
    }
    // A server logged in twice (a retry crossing a form's add) keeps its first login.
    for (const VSS_INFO& s : g_lstVssInfo)
        if (std::strcmp(s.DevName, m.info.DevName) == 0 && std::strcmp(s.IPAddr, m.info.IPAddr) == 0 &&
            s.nPort == m.info.nPort) {
            VX_LoginOut(static_cast<VX_HANDLE>(m.info.hLogin));
            return;
        }
    if (VX_InviteDeviceList(static_cast<VX_HANDLE>(m.info.hLogin)) == 1) {
        m.info.pDevList = nullptr;
        g_lstVssInfo.push_back(m.info);
        WriteLog(6, "NodeServices::OnVssLoginResult(): logged in to the platform server %s.", m.info.DevName);
        m_host.ShowVssServer(m.info.hLogin);
    } else if (m_pQj2Login) {
        VX_LoginOut(static_cast<VX_HANDLE>(m.info.hLogin));
        m_pQj2Login->Retry({m.info.DevName, m.info.IPAddr, m.info.nPort, m.info.LoginName, m.info.Password});
    }
}

void NodeServices::ReopenLostPlatformPanes(const VSS_INFO& server)
{
    if (!server.pDevList)
        return;
    // A pane the operator gave something else meanwhile (or whose grid
    // went) is not taken back.
    const std::vector<CVideoManagerDlg*> screens = m_host.ScreenGrids();
    std::erase_if(m_lstLostPlatformPanes, [&](const LostPlatformPane& lost) {
        const bool alive = lost.grid && (lost.grid == m_host.MainGrid() ||
                                         std::find(screens.begin(), screens.end(), lost.grid) != screens.end());
        const CVideoWnd* pane = alive ? lost.grid->Pane(lost.pane) : nullptr;
        return !pane || pane->m_bVssWatch || pane->m_bWatching;
    });
    for (LostPlatformPane& lost : m_lstLostPlatformPanes) {
        if (lost.invited || lost.server != server.DevName)
            continue;
        for (const VSS_KEPT_ITEM& k : *server.pDevList)
            if (k.Item.nState != 0 && SameItem(k.Item, lost.item)) {
                VX_InviteDeviceVideo(static_cast<VX_HANDLE>(server.hLogin), ChannelKey::Of(k.Item).Text().c_str(),
                                     lost.stream, lost.channel);
                lost.invited = true;
                break;
            }
    }
}

void NodeServices::RememberPlatformPanes(const VSS_INFO& server, const VSS_DEV_ITEM* only)
{
    auto remember = [&](CVideoManagerDlg* grid) {
        if (!grid || !server.pDevList)
            return;
        for (int i = 0; i < CVideoManagerDlg::kPaneCount; ++i) {
            CVideoWnd* pane = grid->Pane(i);
            if (!pane || !pane->m_bVssWatch || (only && !SameItem(pane->m_VssItem.Item, *only)))
                continue;
            // One entry a pane: the newest loss.
            std::erase_if(m_lstLostPlatformPanes,
                          [&](const LostPlatformPane& l) { return l.grid == grid && l.pane == i; });
            for (const VSS_KEPT_ITEM& k : *server.pDevList)
                if (SameItem(pane->m_VssItem.Item, k.Item)) {
                    m_lstLostPlatformPanes.push_back(
                        {server.DevName, k.Item, pane->m_nVssStream, pane->m_nVssChannel, grid, i, false});
                    pane->ShowPlatformLost();
                    break;
                }
        }
    };
    remember(m_host.MainGrid());
    for (CVideoManagerDlg* grid : m_host.ScreenGrids())
        remember(grid);
}

void NodeServices::StopPlatformPanes(const VSS_DEV_ITEM& item)
{
    auto stopIn = [&](CVideoManagerDlg* grid) {
        if (!grid)
            return;
        for (int i = 0; i < CVideoManagerDlg::kPaneCount; ++i) {
            CVideoWnd* pane = grid->Pane(i);
            if (pane && pane->m_bVssWatch && SameItem(pane->m_VssItem.Item, item)) {
                pane->StopPlatformWatch();
                return;
            }
        }
    };
    stopIn(m_host.MainGrid());
    for (CVideoManagerDlg* grid : m_host.ScreenGrids())
        stopIn(grid);
}

void NodeServices::OnDevListResponse(VX_DEVLIST_ANSWER* answer, LPARAM handle)
{
    const bool inner = VX_IsInnerIp(static_cast<VX_HANDLE>(handle)) != 0;
    VSS_INFO* server = FindVssByHandle(static_cast<std::uintptr_t>(handle));
    if (server && answer && !m_host.Closing()) {
        const std::string localMac = m_host.LocalMac();
        const std::uint64_t listed = VssListingDigest(*server);
        const bool first = ApplyVssDeviceList(*server, answer->pItems, answer->nCount, inner, localMac.c_str(),
                                              [this](VSS_KEPT_ITEM& gone) {
                                                  WriteLog(6, "%s", "NodeServices::StopQj2Watch(): Begin...");
                                                  StopPlatformPanes(gone.Item);
                                                  WriteLog(6, "%s", "NodeServices::StopQj2Watch(): End.");
                                              });
        int online = 0;
        for (int i = 0; i < answer->nCount; ++i)
            online += answer->pItems[i].nState != 0 ? 1 : 0;
        WriteLog(6, "NodeServices::OnDevListResponse(): the platform server %s lists %d devices (%d on line), %zu kept.",
                 server->DevName, answer->nCount, online, server->pDevList ? server->pDevList->size() : size_t{0});
        // This node's parents list the server's items as this node does:
        // its first list, or one that lists other items, is told to them
        // before the states below, which they can then place.
        if (first || VssListingDigest(*server) != listed)
            TellParentsListChanged(*server, first ? "arrived" : "changed");
        // A server back after its loss: this node's parents were told its
        // items went off line, so they hear their states now.
        if (first)
            ForEachVssChannel(*server, [](const char* key, int channel, const VSS_DEV_ITEM& item) {
                for (int state : VssStateReports(item))
                    VX_ReportDeviceState(key, channel, state);
            });
        m_host.ShowVssServer(server->hLogin);
        ReopenLostPlatformPanes(*server);
        if (first && m_vssNotices.ListArrived(*server))
            m_host.ShowMessage(LoadStr(1067));
    }
    if (answer)
        VX_Delete(answer->pItems, kVxDeleteInner);
    VX_Delete(answer, kVxDeleteObject);
}

void NodeServices::OnDevState(VX_CHANNEL_NOTICE* notice, int state)
{
    if (!notice)
        return;
    const ChannelKey key = ChannelKey::Parse(notice->szKey);
    const int channel = notice->nChannel;
    VX_Delete(notice, kVxDeleteObject);
    if (m_host.Closing() || !key.hasMac)
        return;
    // A child whose devices flap sends reports in bursts: they are kept and
    // applied together on the next turn, and the trees change only the
    // items whose state changed.
    if (m_vssStates.Add(key.mac.c_str(), key.address.c_str(), channel, state))
        QMetaObject::invokeMethod(&m_turns, [this] { ApplyVssStates(); }, Qt::QueuedConnection);
}

void NodeServices::ApplyVssStates()
{
    if (m_host.Closing())
        return;
    const VssStateChanges changes = m_vssStates.Apply();
    WriteLog(6, "NodeServices::ApplyVssStates(): %zu state reports, %zu items changed, %zu of no kept item.",
             changes.reports, changes.changed.size(), changes.unknown);
    if (changes.unknown > 0)
        OnUnknownVssItems(changes.unknown, changes.unknownChannels);
    for (const VSS_DEV_ITEM& item : changes.stopped) {
        for (const VSS_INFO& server : g_lstVssInfo)
            RememberPlatformPanes(server, &item);
        StopPlatformPanes(item);
    }
    // This node's own parents see the server's devices in its list: they
    // hear each change too (a batch that changes nothing goes no further).
    for (const VssStateChanges::PassOn& p : changes.passOn)
        VX_ReportDeviceState(p.key.c_str(), p.channel, p.state);
    if (!changes.changed.empty())
        m_host.ShowVssStates(changes.changed, changes.onlineChanged);
    // Panes stopped by an item's loss play it again once it is back.
    if (changes.onlineChanged)
        for (const VSS_INFO& server : g_lstVssInfo)
            ReopenLostPlatformPanes(server);
}

void NodeServices::OnServerDisconnect(std::uintptr_t handle)
{
    if (m_host.Closing())
        return;
    VSS_INFO* server = FindVssByHandle(handle);
    if (!server)
        return;
    // Panes showing its channels say they reconnect and are opened again
    // when the server is back.
    RememberPlatformPanes(*server, nullptr);
    if (server->pDevList)
        for (const VSS_KEPT_ITEM& k : *server->pDevList)
            StopPlatformPanes(k.Item);
    ForEachVssOffline(*server, [](const char* key, int channel) { VX_ReportDeviceState(key, channel, 0); });
    // Its entry and items leave this node's list: after their states, so a
    // parent that shows them stops them as lost before they go.
    TellParentsListChanged(*server, "lost");
    delete server->pDevList;
    server->pDevList = nullptr;
    if (m_vssNotices.Lost(*server)) {
        QString name;
        AnsiToWide(server->DevName, name);
        m_host.ShowMessage(LoadStr(1068).arg(name));
    }
    WriteLog(3, "NodeServices::OnServerDisconnect(): the platform server %s is lost; logging in again.",
             server->DevName);
    // Logged in to again with a growing pause until it answers.
    if (m_pQj2Login)
        m_pQj2Login->Retry({server->DevName, server->IPAddr, server->nPort, server->LoginName, server->Password});
    const std::uintptr_t lost = server->hLogin;
    for (auto it = g_lstVssInfo.begin(); it != g_lstVssInfo.end(); ++it)
        if (&*it == server) {
            g_lstVssInfo.erase(it);
            break;
        }
    m_host.ShowVssServer(lost);
}

void NodeServices::TellParentsListChanged(const VSS_INFO& server, const char* why)
{
    WriteLog(6, "NodeServices: the list of the platform server %s %s; this node's parents ask for its list again.",
             server.DevName, why);
    VX_NotifyUpdateDeviceList();
    // An item whose state found no kept item may be in the new list.
    m_vssListAsks.ListsChanged();
}

void NodeServices::OnUnknownVssItems(std::size_t reports, const std::vector<std::string>& channels)
{
    m_unknownSinceAsk += reports;
    const std::optional<std::uint64_t> in = m_vssListAsks.Unknown(platform::CurrentClock().NowMs(), channels);
    if (!in)
        return;  // asked for already, or at the window's end
    if (*in == 0)
        AskVssListsAgain(m_unknownSinceAsk);
    else
        m_timers.SetTimer(kTimerAskVssLists, static_cast<UINT>(*in));
}

void NodeServices::AskVssListsAgain(std::size_t reports)
{
    m_unknownSinceAsk = 0;
    if (m_host.Closing() || g_lstVssInfo.empty())
        return;
    WriteLog(6, "NodeServices: %zu state reports of no kept item; the lists of %zu platform servers are asked again.",
             reports, g_lstVssInfo.size());
    for (const VSS_INFO& s : g_lstVssInfo)
        VX_InviteDeviceList(static_cast<VX_HANDLE>(s.hLogin));
}

void NodeServices::InviteRememberedChannels()
{
    ReadRemoteDevFile(RemoteDevFilePath(), [](const char* parentIp, int parentPort, const char* myIp, const char* mac,
                                              const char* devName) {
        // The main grid's layout is not kept as a pane count yet: the stream
        // is the item's own.
        InviteRemoteDev(parentIp, parentPort, myIp, mac, devName, 0,
                        [](std::uintptr_t login, const char* key, int stream, int channel) {
                            VX_InviteDeviceVideo(static_cast<VX_HANDLE>(login), key, stream, channel);
                        });
    });
}

void NodeServices::WriteRememberedChannels()
{
    WriteRemoteDevFile(RemoteDevFilePath());
}
