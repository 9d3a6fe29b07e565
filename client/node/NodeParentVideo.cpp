// Live video between nodes: this node's devices relayed to its parents, and
// a child server's answer to this node's own video request, played in a pane.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "app/AppSettings.h"
#include "app/ChannelKey.h"
#include "app/ChannelNumber.h"
#include "app/ChannelStreamAddress.h"
#include "app/DeviceRegistry.h"
#include "app/Log.h"
#include "components/vx/VxApi.h"
#include "components/vx/VxProtoMedia.h"
#include "live/LiveHost.h"
#include "live/NodeVideoRelay.h"
#include "live/RtspEvents.h"
#include "live/VideoManagerDlg.h"
#include "live/VideoWnd.h"
#include "node/NodeHost.h"
#include "node/NodeServices.h"
#include "platform/StringTable.h"

namespace {

// A video server's or recorder's channel record of that number (never by its
// name: the operator may have renamed it).
bool ChannelMatches(const DEV_INFO& d, int channel) { return DeviceRegistry::ChannelOf(d) == channel; }

// What else holds a stream object: a pane, a recording, an alarm player.
bool StreamInUse(const CRtspEvents* ev)
{
    return ev->InUse();
}

}  // namespace

// Finds the device by the address and channel in the key and lets StartRelay attach the parent to
// its stream. Every way of failing (another node's MAC, closing, no online match, a stream that
// cannot be opened) ends in the one refusal at the bottom; on success nothing is answered from
// here. The lock stays held across StartRelay because found points into g_lstDevInfo.
void NodeServices::OnVideoRequest(const VX_VIDEO_REQUEST& request, int conn)
{
    const ChannelKey key = ChannelKey::Parse(request.szKey);
    const std::string& address = key.address;
    DEV_INFO* found = nullptr;
    if (key.hasMac && key.mac == m_host.LocalMac() && !m_host.Closing()) {
        std::lock_guard<CCriticalSection> lock(g_csConfig);
        for (DEV_INFO& d : g_lstDevInfo) {
            if (address != d.IPAddr || !d.Online)
                continue;
            if (d.DevType != DEV_TYPE_DVS && d.DevType != DEV_TYPE_NVR) {
                found = &d;
                break;
            }
            // A recorder record with CurNVRChannel 0 stands for no channel and is passed over,
            // while a video server's channel may be 0. For a request of channel 3, a recorder's
            // record 0 is skipped and its record 3 is taken.
            if ((d.DevType == DEV_TYPE_DVS || d.CurNVRChannel != 0) && ChannelMatches(d, request.nChannel)) {
                found = &d;
                break;
            }
        }
        if (found && StartRelay(*found, request, conn) == 1)
            return;
    }
    WriteLog(3, "NodeServices::OnVideoRequest(): refused %s channel %d", request.szKey, request.nChannel);
    VX_RspDeviceVideo(1, request.szKey, request.nStream, request.nChannel, request.nThird, conn, nullptr, nullptr);
}

// Returns 1 once a relay is attached and 0 otherwise. A running stream of the wanted type is
// shared first; only without one is a new stream opened. The caller must hold g_csConfig, since
// given is a record of the shared device list.
int NodeServices::StartRelay(DEV_INFO& given, const VX_VIDEO_REQUEST& request, int conn)
{
    if (!given.MainStream || !given.SubStream)
        return 0;
    // With VisitMod 2 the stream is opened by the serial number below, so an empty serial leaves
    // nothing to address.
    if (LiveHost().LoginServerOption() && given.DevSN[0] == '\0' && given.VisitMod == 2)
        return 0;
    DEV_INFO* dev = DeviceRegistry::Shared().FindChannel(given);
    if (!dev)
        dev = &given;
    const int wanted = LiveStreamType(*dev, request.nStream == 0 ? 0 : 1);
    // A video server's stream text names its channel and stays.
    if (dev->DevType != DEV_TYPE_DVS)
        std::snprintf(dev->Resolution, sizeof dev->Resolution, "%s", wanted == 0 ? "cif" : "");
    CRtspEvents* ev = nullptr;
    // The type is compared as well as the id, because either object can carry either type. If type
    // 1 is wanted while SubStream runs type 0 and MainStream is idle, type 1 is opened on
    // MainStream, and the next request for type 1 finds it there.
    if (dev->MainStream->StreamId != 0 && dev->MainStream->m_nStreamType == wanted)
        ev = dev->MainStream;
    else if (dev->SubStream->StreamId != 0 && dev->SubStream->m_nStreamType == wanted)
        ev = dev->SubStream;
    if (!ev) {
        // No stream of that kind runs: open one on a free object.
        const StreamAddress addr = ChannelStreamAddress(*dev, wanted);
        const bool mainFree = dev->MainStream->StreamId == 0;
        const bool subFree = dev->SubStream->StreamId == 0;
        if (!mainFree && !subFree) {
            WriteLog(3, "NodeServices::StartRelay(): both streams of %s are in use", dev->DevName);
            return 0;
        }
        ev = mainFree ? dev->MainStream : dev->SubStream;
        int id = 0;
        // Without a pull control id stays 0 and takes the same failure path as a stream that could
        // not be added.
        if (CRtspPullCtrl* pull = ev->Pull()) {
            if (dev->VisitMod == 2)
                id = pull->AddStreamByAddr(dev->DevSN, static_cast<unsigned short>(dev->VideoPort),
                                           addr.streamName.c_str(), dev->LoginName, dev->LoginPsw, dev->RtpOverRtsp);
            else
                id = pull->AddStream(addr.url.c_str(), dev->LoginName, dev->LoginPsw, dev->RtpOverRtsp);
        }
        if (id <= 0) {
            WriteLog(3, "NodeServices::StartRelay(): the stream of %s cannot be opened (%d), Url=%s", dev->DevName, id,
                     dev->VisitMod == 2 ? addr.streamName.c_str() : UrlForLog(addr.url).c_str());
            return 0;
        }
        (ev == dev->MainStream ? dev->MainStreamId : dev->SubStreamId) = id;
        ev->SetStreamInfo(id, wanted, 0, 0);
    }
    // The relay gets the request's own stream number, not wanted, so it carries the numbering the
    // parent asked with.
    ev->StartRelay(std::make_unique<NodeVideoRelay>(request.szKey, request.nStream, request.nChannel,
                                                    request.nThird, conn));
    WriteLog(6, "NodeServices::StartRelay(): %s stream %d relayed to connection %d", dev->DevName, request.nStream,
             conn);
    return 1;
}

// Undoes what OnVideoRequest set up, with the same search by address and channel but without the
// Online test, so the relay of a device that has since gone offline is still stopped. A key of
// another node is ignored without an answer.
void NodeServices::OnVideoClose(const VX_VIDEO_REQUEST& request, int)
{
    const ChannelKey key = ChannelKey::Parse(request.szKey);
    const std::string& address = key.address;
    if (!key.hasMac || key.mac != m_host.LocalMac())
        return;
    const int asked = request.nStream == 0 ? 0 : 1;
    std::lock_guard<CCriticalSection> lock(g_csConfig);
    for (DEV_INFO& d : g_lstDevInfo) {
        if (address != d.IPAddr)
            continue;
        if (d.DevType == DEV_TYPE_NVR && d.CurNVRChannel == 0)
            continue;
        if ((d.DevType == DEV_TYPE_DVS || d.DevType == DEV_TYPE_NVR) && !ChannelMatches(d, request.nChannel))
            continue;
        // This must be the same mapping as in StartRelay, since its result is compared with the
        // type stored when the stream was opened. Both objects are looked at because the type does
        // not tell which of them carries it.
        const int wanted = LiveStreamType(d, asked);
        for (CRtspEvents* ev : {d.MainStream, d.SubStream}) {
            if (!ev || !ev->HasRelay() || ev->m_nStreamType != wanted)
                continue;
            // The relay goes first, so that the test after it is about the remaining users of the
            // stream. The id in the device record is zeroed only when the stream really stops.
            ev->StopRelay();
            // A stream a pane shows or a recording writes keeps running.
            if (!StreamInUse(ev)) {
                ev->StopStream();
                (ev == d.MainStream ? d.MainStreamId : d.SubStreamId) = 0;
            }
        }
        return;
    }
}

// Ends the relays of the whole device list under one lock, whatever their channel or stream type,
// and keeps the rule of OnVideoClose that a stream with another user goes on running.
void NodeServices::StopAllRelays()
{
    std::lock_guard<CCriticalSection> lock(g_csConfig);
    for (DEV_INFO& d : g_lstDevInfo)
        for (CRtspEvents* ev : {d.MainStream, d.SubStream}) {
            if (!ev || !ev->HasRelay())
                continue;
            ev->StopRelay();
            if (!StreamInUse(ev)) {
                ev->StopStream();
                (ev == d.MainStream ? d.MainStreamId : d.SubStreamId) = 0;
            }
        }
}

// Looks up the answered channel among the items kept for the child servers, then picks a pane in a
// fixed order: one that lost this channel, a patrol pane on the extended screens, a patrol pane on
// the main grid, and last a selected pane. The first that fits ends the search. An answer for an
// unknown item is dropped silently.
void NodeServices::OnVideoResponse(const VX_VIDEO_ANSWER& answer, int result)
{
    if (m_host.Closing())
        return;
    const ChannelKey key = ChannelKey::Parse(answer.szKey);
    if (!key.hasMac)
        return;
    const VSS_KEPT_ITEM* item = nullptr;
    for (const VSS_INFO& s : g_lstVssInfo) {
        if (!s.pDevList)
            continue;
        for (const VSS_KEPT_ITEM& k : *s.pDevList) {
            const VSS_DEV_ITEM& it = k.Item;
            if (key.mac != it.szNodeMac || key.address != it.szAddress)
                continue;
            const int channel = KeptItemChannel(k);
            const bool nvrChannel = it.nKind == 4 && channel > 0 && channel == answer.nChannel;
            const bool dvsChannel = it.nKind == 0 && channel == answer.nChannel;
            // Kinds 0 and 4 must also match by channel, and kind 4 needs a channel above 0; for
            // other kinds MAC and address are enough. An answer for channel 0 can thus match an
            // item of kind 0 but not one of kind 4.
            if ((it.nKind != 0 && it.nKind != 4) || nvrChannel || dvsChannel) {
                item = &k;
                break;
            }
        }
        if (item)
            break;
    }
    if (!item)
        return;
    // A refusal, or the end of the stream at the child: the operator is told.
    if (result != vxproto::kVideoOk || (answer.video.codec[0] == '\0' && answer.audio.codec[0] == '\0')) {
        const UINT id = result == vxproto::kVideoChannelLimit ? 46001 : result == vxproto::kVideoEndedResult ? 46003 : 46002;
        WriteLog(3, "NodeServices::OnVideoResponse(): %s:%s not shown (%d)", item->Item.szNodeMac,
                 item->Item.szAddress, result);
        // An answer of kVideoOk that names neither codec also comes here; it is logged but shows
        // no message.
        if (result != vxproto::kVideoOk)
            m_host.ShowMessage(LoadStr(id).arg(QString::fromLocal8Bit(item->Item.szName)));
        return;
    }
    const VSS_KEPT_ITEM kept = *item;
    // A null pointer marks a missing track. At least one of the two is set, as an answer with
    // neither has already returned, and both point into answer.
    const media::VideoParams* video = answer.video.codec[0] ? &answer.video : nullptr;
    const media::AudioParams* audio = answer.audio.codec[0] ? &answer.audio : nullptr;
    // The key must be built as the grids build theirs for FindPatrolPane: MAC, address and name
    // for kind 4, only MAC and name for the others.
    char paneKey[600];
    if (kept.Item.nKind == 4)
        std::snprintf(paneKey, sizeof paneKey, "%s:%s:%s", kept.Item.szNodeMac, kept.Item.szAddress, kept.Item.szName);
    else
        std::snprintf(paneKey, sizeof paneKey, "%s:%s", kept.Item.szNodeMac, kept.Item.szName);
    CVideoManagerDlg* main = m_host.MainGrid();
    const std::vector<CVideoManagerDlg*> screens = m_host.ScreenGrids();
    // A pane that lost this channel with its server takes it back.
    for (auto it = m_lstLostPlatformPanes.begin(); it != m_lstLostPlatformPanes.end(); ++it) {
        if (!it->invited || std::strcmp(it->item.szNodeMac, kept.Item.szNodeMac) != 0 ||
            std::strcmp(it->item.szAddress, kept.Item.szAddress) != 0 || it->channel != answer.nChannel)
            continue;
        CVideoManagerDlg* grid = it->grid;
        const int where = it->pane;
        // Grid and pane number are copied out before the erase, which invalidates the iterator.
        // The entry is used up even if its grid no longer exists; the loop is then left by the
        // break and the search goes on below.
        m_lstLostPlatformPanes.erase(it);
        // The stored grid may have been destroyed since, so its pointer is only compared with the
        // present grids until it is found among them.
        const bool alive = grid == main || std::find(screens.begin(), screens.end(), grid) != screens.end();
        if (alive && grid) {
            grid->ReplacePlatformWatch(where, kept, answer.nStream, answer.nChannel, video, audio);
            return;
        }
        break;
    }
    int pane = -1;
    for (CVideoManagerDlg* grid : screens)
        if (grid && grid->FindPatrolPane(paneKey, &pane)) {
            grid->ReplacePlatformWatch(pane, kept, answer.nStream, answer.nChannel, video, audio);
            return;
        }
    if (main && main->FindPatrolPane(paneKey, &pane)) {
        main->ReplacePlatformWatch(pane, kept, answer.nStream, answer.nChannel, video, audio);
        return;
    }
    if (!main)
        return;
    // The extended screens are tried when the main grid is full or m_bVssToMonitor is set; that
    // flag is cleared here and so serves one answer. In monitor mode the first screen with a free
    // pane takes the video, and with none free it is not shown.
    if (!main->HasFreePane() || m_bVssToMonitor) {
        m_bVssToMonitor = 0;
        if (g_nMonitorMode) {
            for (CVideoManagerDlg* grid : screens)
                if (grid && grid->HasFreePane()) {
                    grid->AddPlatformWatch(grid->m_nSelWnd, kept, answer.nStream, answer.nChannel, video, audio);
                    return;
                }
            return;
        }
    }
    // Reached when the main grid has room, or when monitor mode is off; in the latter case the
    // selected pane is used even if no pane is free.
    main->AddPlatformWatch(main->m_nSelWnd, kept, answer.nStream, answer.nChannel, video, audio);
}
