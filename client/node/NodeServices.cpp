/*
 * Routes the node library's messages, which arrive at one message window, to the handler for each,
 * and carries out the close steps. Take copies an object handed over in wParam, frees it and gives
 * the handler the copy, while device lists and states go on as raw pointers that their handlers
 * free. Connection numbers, server handles and result codes travel in the payload's lParam. At the
 * close, LogOutServers ends the login thread before it logs out of the servers and drops their
 * lists.
 */
#include "node/NodeServices.h"

#include <memory>
#include <mutex>

#include "app/Log.h"
#include "components/vx/VxApi.h"
#include "node/NodeHost.h"
#include "node/ParentLoginList.h"
#include "node/Qj2Login.h"
#include "node/VssServers.h"
#include "platform/Clock.h"
#include "platform/Thread.h"
#include "platform/WinMessages.h"
#include "playback/SearchRecDlg.h"

namespace {

// A payload that holds no VxMessage reads as 0, which the cases below then see as connection 0,
// handle 0 or a null pointer.
LPARAM LParamOf(platform::Payload& payload)
{
    const VxMessage* m = payload.Get<VxMessage>();
    return m ? m->lParam : 0;
}

// The object a node message hands over (wParam): copied and freed at once,
// then handled from the copy.
template <class T, class Handle>
void Take(WPARAM wParam, Handle&& handle)
{
    // With a null wParam the handler is not called, yet the message still gets its usual return
    // value.
    if (auto* object = reinterpret_cast<T*>(wParam)) {
        const T copy = *object;
        VX_Delete(object, kVxDeleteObject);
        handle(copy);
    }
}

}  // namespace

NodeServices::NodeServices(NodeHost& host)
    : m_host(host),
      m_timers([this](UINT_PTR id) {
          // Set by OnUnknownVssItems for a single ask, so the timer is killed on its first tick.
          // The ask's time is recorded before the lists are asked for.
          if (id == kTimerAskVssLists) {
              m_timers.KillTimer(id);
              m_vssListAsks.Asked(platform::CurrentClock().NowMs());
              AskVssListsAgain(m_unknownSinceAsk);
          }
      }),
      m_wnd([this](UINT msg, WPARAM wParam, platform::Payload& payload) { return OnMessage(msg, wParam, payload); })
{
}

NodeServices::~NodeServices()
{
    // Does nothing when LogOutServers has already ended the login thread, since m_pQj2Login is
    // null by then.
    StopLogins(3000, nullptr);
}

void NodeServices::Attach()
{
    VX_SetMsgWnd(Hwnd());
}

LRESULT NodeServices::OnMessage(UINT msg, WPARAM wParam, platform::Payload& payload)
{
    // Not a connection in every case: for WM_VX_DEV_STATE it is the state, for
    // WM_VX_VIDEO_RESPONSE the result. Server handles and pointers are read again through
    // LParamOf, because an int could cut them short.
    const int conn = static_cast<int>(LParamOf(payload));
    switch (msg) {
    case WM_REPLAY_THREAD_END:
    case WM_DOWNLOAD_THREAD_END:
    case WM_REPLAY_BY_DATE_THREAD_END:
        m_replays.Remove(static_cast<int>(wParam));
        return 0;
    case WM_VX_LOGIN_CHECK: {
        const VxLoginCheck* check = payload.Get<VxLoginCheck>();
        // While closing, a parent's login gets 0 unchecked, as does a payload without a
        // VxLoginCheck.
        return check && !m_host.Closing() ? CheckParentLogin(*check) : 0;
    }
    case WM_VX_DEVLIST_REQUEST:
        OnDevListRequest(conn);
        return 0;
    case WM_VSS_LOGIN_RESULT:
        if (VssLoginMsg* m = payload.Get<VssLoginMsg>())
            OnVssLoginResult(*m);
        return 0;
    case WM_VX_DEVLIST_RESPONSE:
        // Take would free only the outer object; OnDevListResponse frees the item array as well,
        // also when the server is unknown or the node is closing.
        OnDevListResponse(reinterpret_cast<VX_DEVLIST_ANSWER*>(wParam), LParamOf(payload));
        return 0;
    case WM_VX_DEV_STATE:
        OnDevState(reinterpret_cast<VX_CHANNEL_NOTICE*>(wParam), conn);
        return 0;
    case WM_VX_ALARM: {
        auto* key = reinterpret_cast<VX_CHANNEL_NOTICE*>(wParam);
        auto* alarm = reinterpret_cast<DEV_ALARM_INFO*>(LParamOf(payload));
        // Two objects arrive here, one in each parameter. Both are freed after the host has shown
        // the alarm, and also when one is missing or the node is closing.
        if (key && alarm && !m_host.Closing())
            m_host.ShowRemoteAlarm(*key, *alarm);
        VX_Delete(key, kVxDeleteObject);
        VX_Delete(alarm, kVxDeleteObject);
        return 0;
    }
    case WM_VX_DEVLIST_CHANGED:
        // A late notice from a server already dropped from the list is ignored. Otherwise the new
        // list comes back as WM_VX_DEVLIST_RESPONSE.
        if (FindVssByHandle(static_cast<std::uintptr_t>(LParamOf(payload))))
            VX_InviteDeviceList(static_cast<VX_HANDLE>(LParamOf(payload)));
        return 0;
    case WM_VX_SERVER_DISCONNECT:
        OnServerDisconnect(static_cast<std::uintptr_t>(LParamOf(payload)));
        return 0;
    case WM_VX_VIDEO_REQUEST:
        Take<VX_VIDEO_REQUEST>(wParam, [&](const VX_VIDEO_REQUEST& r) { OnVideoRequest(r, conn); });
        return 1;
    case WM_VX_VIDEO_CLOSE:
        Take<VX_VIDEO_REQUEST>(wParam, [&](const VX_VIDEO_REQUEST& r) { OnVideoClose(r, conn); });
        return 0;
    case WM_VX_VIDEO_RESPONSE:
        Take<VX_VIDEO_ANSWER>(wParam, [&](const VX_VIDEO_ANSWER& a) { OnVideoResponse(a, conn); });
        return 0;
    case WM_VX_PTZ_DIRECTION:
    case WM_VX_PRESET_LIST_REQUEST:
    case WM_VX_PTZ_PRESET:
    case WM_VX_PTZ_ADVANCE:
        // The closing test sits inside the handler, so the request is freed even when it is not
        // acted on. msg goes along because the four messages share one request type.
        Take<VX_PTZ_REQUEST>(wParam, [&](const VX_PTZ_REQUEST& r) {
            if (!m_host.Closing())
                OnPtzRequest(msg, r);
        });
        return 0;
    case WM_VX_PRESET_LIST_RESPONSE:
        Take<VX_PRESET_LIST_ANSWER>(wParam, [&](const VX_PRESET_LIST_ANSWER& a) {
            if (!m_host.Closing())
                OnPresetListResponse(a);
        });
        return 0;
    case WM_VX_REC_SEARCH_REQUEST:
        Take<VX_SEARCH_REQUEST>(wParam, [&](const VX_SEARCH_REQUEST& r) {
            if (!m_host.Closing())
                OnRecSearchRequest(r, conn);
        });
        return 0;
    case WM_VX_DATE_SEARCH_REQUEST:
        Take<VX_DATE_SEARCH_REQUEST>(wParam, [&](const VX_DATE_SEARCH_REQUEST& r) {
            if (!m_host.Closing())
                OnDateSearchRequest(r, conn);
        });
        return 0;
    case WM_VX_REPLAY_REQUEST:
    case WM_VX_DOWNLOAD_REQUEST:
        Take<VX_FILE_REQUEST>(wParam, [&](const VX_FILE_REQUEST& r) { OnFileRequest(msg, r, conn); });
        return 0;
    case WM_VX_REPLAY_CONTROL:
    case WM_VX_REPLAY_SEEK:
    case WM_VX_REPLAY_SPEED:
    case WM_VX_DOWNLOAD_STOP:
        Take<VX_REPLAY_CONTROL>(wParam, [&](const VX_REPLAY_CONTROL& c) { OnFileControl(msg, c, conn); });
        return 0;
    case WM_VX_DATE_REPLAY_REQUEST:
        Take<VX_DATE_REPLAY_REQUEST>(wParam, [&](const VX_DATE_REPLAY_REQUEST& r) { OnDateReplayRequest(r, conn); });
        return 0;
    case WM_VX_DATE_REPLAY_CONTROL:
    case WM_VX_DATE_REPLAY_SEEK:
    case WM_VX_DATE_REPLAY_SPEED:
        Take<VX_CHANNEL_NOTICE>(wParam, [&](const VX_CHANNEL_NOTICE& c) { OnDateReplayControl(msg, c, conn); });
        return 0;
    default:
        // The record page takes the answers to its searches, replays and
        // downloads. Objects are freed with the payload.
        if (CSearchRecDlg* page = m_host.RecordPage(); page && !m_host.Closing())
            page->OnVxRecordMessage(msg, wParam, payload);
        return 0;
    }
}

void NodeServices::OnDevListRequest(int conn)
{
    // Built anew for each request; an empty list is still answered, with a count of 0.
    const std::vector<VSS_DEV_ITEM> items = BuildNodeDeviceList(m_host.LocalMac().c_str());
    VX_RspDeviceList(0, conn, items.data(), static_cast<int>(items.size()));
}

void NodeServices::StopLogins(DWORD waitMs, const char* log)
{
    if (!m_pQj2Login)
        return;
    if (log)
        WriteLog(6, "%s", log);
    // Release takes over the thread object whether or not it ends in time, so the pointer is
    // cleared below in both cases and must not be used again.
    if (!CThread::Release(std::unique_ptr<CThread>(m_pQj2Login), waitMs))
        WriteLog(2, "NodeServices: the platform-server login thread did not end within %u ms; kept until it ends.",
                 static_cast<unsigned>(waitMs));
    m_pQj2Login = nullptr;
}

void NodeServices::LogOutServers(DWORD waitMs, const char* log)
{
    // No new login while the servers are logged out.
    StopLogins(waitMs, log);
    // The logouts come before g_csConfig is taken, so this method does not hold the lock while it
    // calls the library.
    for (const VSS_INFO& vss : g_lstVssInfo)
        VX_LoginOut(static_cast<VX_HANDLE>(vss.hLogin));
    // Their kept lists go with them. A pane still showing one of their
    // channels frees its own player when it stops (the item is gone).
    std::lock_guard<CCriticalSection> lock(g_csConfig);
    // Each entry holds its list by raw pointer, so the lists are freed first; clearing the entries
    // before that would leak them.
    for (VSS_INFO& vss : g_lstVssInfo)
        delete vss.pDevList;
    g_lstVssInfo.clear();
}

void NodeServices::StopForwarding()
{
    VX_StopVX();
}
