// The node services: this client as one node of a cascade. One object with
// its own message window takes every message of the node library (9024..9088),
// the platform-server logins' results and the end messages of the parents'
// workers, and answers them through a narrow host (NodeHost). The main window
// only makes it and hands it that host. The handlers live by job:
//   NodeServices.cpp         the message table, a parent's login check and
//                            list request, the close steps
//   NodePlatformServers.cpp  the child servers this node logs in to: lists,
//                            states, loss, the remembered channels
//   NodeParentVideo.cpp      live video relayed to parents, and a child
//                            server's video answer played in a pane
//   NodePtz.cpp              camera control from parents; a child's presets
//   NodeParentRecords.cpp    record search, replay (by file and by day) and
//                            download for parents
// UI thread.
#pragma once

#include <QObject>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/ConfigRecords.h"
#include "components/vx/VxTypes.h"
#include "node/ReplaySessionManager.h"
#include "node/VssListAsks.h"
#include "node/VssNotices.h"
#include "node/VssStateBatch.h"
#include "platform/MessageWindow.h"
#include "platform/Timers.h"

class CQj2Login;
class CVideoManagerDlg;
class NodeHost;
struct VssLoginMsg;

class NodeServices {
public:
    explicit NodeServices(NodeHost& host);
    ~NodeServices();
    NodeServices(const NodeServices&) = delete;
    NodeServices& operator=(const NodeServices&) = delete;

    platform::HWND Hwnd() const { return m_wnd.Hwnd(); }
    // The node library posts its messages to this object's window from now on.
    void Attach();

    // The platform servers of VssInfo.xml logged in to, each on its own
    // thread (once); a server deleted on the device form is not logged in
    // to again.
    void StartVssLogin();
    void ForgetServer(const VSS_INFO& server);
    // The remembered platform channels (Config/RemoteDevInfo.xml): asked for
    // again after the start, written at the close.
    void InviteRememberedChannels();
    void WriteRememberedChannels();
    // The next platform video answer goes to an extended screen's grid.
    void SetNextVideoToMonitor(int on) { m_bVssToMonitor = on; }

    // The close sequence's steps, in the main window's order.
    // Every relay to a parent ends; a stream nothing else uses stops.
    void StopAllRelays();
    // The login thread stopped within waitMs (log, when given, is logged
    // first), then every platform server logged out of.
    void LogOutServers(DWORD waitMs, const char* log);
    void StopLogins(DWORD waitMs, const char* log);
    void StopForwarding();

    // The parents' replay, download and search threads.
    ReplaySessionManager& Replays() { return m_replays; }

private:
    LRESULT OnMessage(UINT msg, WPARAM wParam, platform::Payload& payload);

    // NodeServices.cpp
    void OnDevListRequest(int conn);
    // NodePlatformServers.cpp
    void OnVssLoginResult(VssLoginMsg& m);
    void OnDevListResponse(VX_DEVLIST_ANSWER* answer, LPARAM handle);
    void OnDevState(VX_CHANNEL_NOTICE* notice, int state);
    // The state reports gathered since the last turn, applied at once.
    void ApplyVssStates();
    void OnServerDisconnect(std::uintptr_t handle);
    // This node's parents list its child servers' items too: they are told
    // that this node's list changed and ask for it again.
    void TellParentsListChanged(const VSS_INFO& server, const char* why);
    // Reports of items no kept list holds: every server's list is asked
    // again, once per channel and at most once a window (VssListAsks).
    void OnUnknownVssItems(std::size_t reports, const std::vector<std::string>& channels);
    void AskVssListsAgain(std::size_t reports);
    // Stops, in every grid, the first pane that shows this platform item.
    void StopPlatformPanes(const VSS_DEV_ITEM& item);
    void ReopenLostPlatformPanes(const VSS_INFO& server);
    // Panes that show the server's items (only this one, when given) say
    // they reconnect and are remembered until the item is back.
    void RememberPlatformPanes(const VSS_INFO& server, const VSS_DEV_ITEM* only);
    // NodeParentVideo.cpp
    void OnVideoRequest(const VX_VIDEO_REQUEST& request, int conn);
    int StartRelay(DEV_INFO& dev, const VX_VIDEO_REQUEST& request, int conn);
    void OnVideoClose(const VX_VIDEO_REQUEST& request, int conn);
    // A child server's answer to this node's video request: played in a
    // pane, or the operator is told why it cannot be shown.
    void OnVideoResponse(const VX_VIDEO_ANSWER& answer, int result);
    // NodePtz.cpp: msg 9066, 9068, 9070 or 9072; the command goes to the
    // local device named by the key.
    void OnPtzRequest(UINT msg, const VX_PTZ_REQUEST& request);
    // A child server's preset list, for the PTZ panel when the selected pane
    // shows that channel.
    void OnPresetListResponse(const VX_PRESET_LIST_ANSWER& answer);
    // NodeParentRecords.cpp
    void OnRecSearchRequest(const VX_SEARCH_REQUEST& request, int conn);
    // Hands a parent's search of a device's own storage to the record page,
    // which sends it and answers the parent; false when it cannot be sent.
    bool SearchCameraRecFiles(const VX_SEARCH_REQUEST& request, const std::string& address, int conn);
    void OnDateSearchRequest(const VX_DATE_SEARCH_REQUEST& request, int conn);
    // 9048 replay or 9054 download of a file this node recorded.
    void OnFileRequest(UINT msg, const VX_FILE_REQUEST& request, int conn);
    // 9050..9052 and 9058, for the worker of that file and connection.
    void OnFileControl(UINT msg, const VX_REPLAY_CONTROL& control, int conn);
    // A parent's replay of a channel's day from a second of it, and its
    // control, seek and speed.
    void OnDateReplayRequest(const VX_DATE_REPLAY_REQUEST& request, int conn);
    void OnDateReplayControl(UINT msg, const VX_CHANNEL_NOTICE& control, int conn);
    void StartParentSearch(std::function<void(const std::atomic<bool>&)> body);
    // Room for one more replay or download worker of the connection.
    bool HasWorkerRoom(int conn) const;

    static constexpr UINT_PTR kTimerAskVssLists = 1;

    // Panes that showed a channel of a platform server when it was lost:
    // opened again in the same pane when the server's list is back.
    struct LostPlatformPane {
        std::string server;  // the server's name
        VSS_DEV_ITEM item;
        int stream = 1;
        int channel = 0;
        CVideoManagerDlg* grid = nullptr;
        int pane = 0;
        bool invited = false;
    };

    NodeHost& m_host;
    ReplaySessionManager m_replays;
    CQj2Login* m_pQj2Login = nullptr;  // the platform-server login thread
    std::vector<LostPlatformPane> m_lstLostPlatformPanes;
    VssStateBatch m_vssStates;
    VssNotices m_vssNotices;
    VssListAsks m_vssListAsks;
    int m_bVssToMonitor = 0;
    QObject m_turns;  // the context of work queued for a later turn
    std::size_t m_unknownSinceAsk = 0;  // reports of no kept item since the last ask
    platform::TimerHost m_timers;       // the servers' lists asked again at a window's end
    platform::MessageWindow m_wnd;
};
