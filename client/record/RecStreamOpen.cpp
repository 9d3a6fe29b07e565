// The scheduler opening a channel's stream by itself, when no pane carries
// the stream type a scheme records.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "app/Log.h"
#include "app/StreamText.h"
#include "live/LiveHost.h"
#include "live/RtspEvents.h"
#include "live/VideoWnd.h"
#include "record/RecSchemeManager.h"

namespace {

std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* fmt, ...)
{
    char buf[256];  // the control takes at most 255 characters
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    return buf;
}

}  // namespace

namespace rec {

StreamAddr RecordStreamAddress(const DEV_INFO& live, const DEV_INFO& given, int streamType)
{
    StreamAddr a;
    const bool main = streamType == 1;
    const char* ip = live.IPAddr;
    const int port = live.VideoPort;
    if (live.DevType == DEV_TYPE_IPC) {
        const char* suffix = main ? "" : "cif";
        switch (live.VisitMod) {
        case 0: a.url = Format("rtsp://%s:%d/mpeg4%s", ip, port, suffix); break;
        case 1: a.url = Format("kdr://%s:%d/mpeg4%s", ip, port, suffix); break;
        case 2: a.streamName = Format("mpeg4%s", suffix); break;
        case 3: a.url = Format("p2p://%s@%s/mpeg4%s#%s", live.DevId, live.p2pSvr, suffix, live.p2pSvrList); break;
        default: break;
        }
    } else if (live.DevType == DEV_TYPE_NVR) {
        const char* suffix = main ? "" : "cif";
        if (live.VisitMod == 3)
            a.url = Format("p2p://%s@%s/mpeg4%s#%s-%d", live.DevId, live.p2pSvr, suffix, live.p2pSvrList,
                           live.CurNVRChannel);
        else
            a.url = Format("kdr://%s:%d/mpeg4%s-%d", given.IPAddr, given.VideoPort, suffix, given.CurNVRChannel);
    } else if (live.DevType == DEV_TYPE_DVS) {
        // The text picks the video server's channel; "cif" its first channel's sub stream.
        const char* res = VideoServerStreamText(live.Resolution);
        const bool cif = IsSubStreamText(live.Resolution);
        switch (live.VisitMod) {
        case 0: a.url = cif ? Format("rtsp://%s:%d/h264cif", ip, port) : Format("rtsp://%s:%d/h264-%s", ip, port, res); break;
        case 1: a.url = cif ? Format("kdr://%s:%d/h264cif", ip, port) : Format("kdr://%s:%d/h264-%s", ip, port, res); break;
        case 2: a.streamName = cif ? std::string("h264cif") : Format("h264-%s", res); break;
        default: break;
        }
    }
    return a;
}

}  // namespace rec

int CRecSchemeManager::AddWatch(DEV_INFO* dev, int streamType, int preRecSeconds, int recordAudio)
{
    if (!dev) {
        WriteLog(-2, "%s", "CRecSchemeManager Action AddWatch refused. decive info is NULL");
        return -1;
    }
    if (LiveHost().LoginServerOption() && dev->VisitMod == 2 && dev->DevSN[0] == '\0')
        return -1;
    DEV_INFO* live = nullptr;
    for (DEV_INFO& d : g_lstDevInfo) {
        if (std::strcmp(d.DevName, dev->DevName) != 0)
            continue;
        if (d.DevType != DEV_TYPE_NVR ||
            (std::strcmp(d.DevId, dev->DevId) == 0 && d.CurNVRChannel == dev->CurNVRChannel)) {
            live = &d;
            break;
        }
    }
    if (!live || live->Online == 0)
        return 0;
    // The call by address takes the login from the record given.
    const DEV_INFO& login = live->VisitMod == 2 ? *dev : *live;
    const rec::StreamAddr addr = rec::RecordStreamAddress(*live, *dev, streamType);
    const std::string shown = live->VisitMod == 2 ? addr.streamName : UrlForLog(addr.url);
    for (int which : {1, 2}) {
        CRtspEvents* ev = Usable(*live, which);
        if (!ev || ev->StreamId != 0)
            continue;
        int id = 0;
        if (CRtspPullCtrl* pull = ev->Pull()) {
            if (live->VisitMod == 2)
                id = pull->AddStreamByAddr(login.DevSN, static_cast<unsigned short>(login.VideoPort),
                                           addr.streamName.c_str(), login.LoginName, login.LoginPsw,
                                           login.RtpOverRtsp);
            else
                id = pull->AddStream(addr.url.c_str(), live->LoginName, live->LoginPsw, live->RtpOverRtsp);
        }
        if (id <= 0) {
            WriteLog(3, "CRecSchemeManager:Add stream failed, error=%d, URL=%s", id, shown.c_str());
            return which;
        }
        (which == 1 ? live->MainStreamId : live->SubStreamId) = id;
        ev->SetStreamInfo(id, streamType, preRecSeconds, recordAudio);
        live->RecordingStreamType = streamType;
        dev->RecordingStreamType = streamType;
        WriteLog(6, "CRecSchemeManager:Add stream success, URL=%s, pRtspEvent%d set StreamId=%ld, CurStreamType=%d",
                 shown.c_str(), which, static_cast<long>(id), streamType);
        return which;
    }
    WriteLog(3, "CRecSchemeManager:Add stream refused,RtspEvent1 and RtspEvent2 is using. URL=%s", shown.c_str());
    return 0;
}
