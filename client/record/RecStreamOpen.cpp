// The scheduler opening a channel's stream by itself, when no pane carries
// the stream type a scheme records.
#include <cstring>

#include "app/ChannelStreamAddress.h"
#include "app/DeviceRegistry.h"
#include "app/Log.h"
#include "live/LiveHost.h"
#include "live/RtspEvents.h"
#include "record/RecSchemeManager.h"

// Opens one stream for the channel copy `dev` and records its id on the matching live record. It
// returns -1 when the request is refused, 0 when nothing was tried, and 1 or 2 for the event slot
// that was tried. The live record's MainStreamId or SubStreamId changes only if the pull client
// returned a positive id.
int CRecSchemeManager::AddWatch(DEV_INFO* dev, int streamType, int preRecSeconds, int recordAudio)
{
    if (!dev) {
        WriteLog(-2, "%s", "CRecSchemeManager Action AddWatch refused. decive info is NULL");
        return -1;
    }
    if (LiveHost().LoginServerOption() && dev->VisitMod == 2 && dev->DevSN[0] == '\0')
        return -1;
    // `dev` may be a scheme's own copy, so the live record is looked up. A name is enough for an
    // ordinary device; recorder channels must also agree in device id and channel number.
    DEV_INFO* live = DeviceRegistry::Shared().FindIf([dev](const DEV_INFO& d) {
        return std::strcmp(d.DevName, dev->DevName) == 0 &&
               (d.DevType != DEV_TYPE_NVR ||
                (std::strcmp(d.DevId, dev->DevId) == 0 && d.CurNVRChannel == dev->CurNVRChannel));
    });
    if (!live || live->Online == 0)
        return 0;
    // The call by address takes the login from the record given.
    const DEV_INFO& login = live->VisitMod == 2 ? *dev : *live;
    // The call by address takes its address from the record given; a
    // recorder's channel is the given record's.
    DEV_INFO addressed = *live;
    if (live->VisitMod == 2 || live->DevType == DEV_TYPE_NVR) {
        std::memcpy(addressed.IPAddr, dev->IPAddr, sizeof addressed.IPAddr);
        addressed.VideoPort = dev->VideoPort;
        addressed.CurNVRChannel = dev->CurNVRChannel;
    }
    const StreamAddress addr = ChannelStreamAddress(addressed, streamType);
    const std::string shown = live->VisitMod == 2 ? addr.streamName : UrlForLog(addr.url);
    // The slot is not the stream type: slot 1 is tried first and slot 2 takes over when 1 already
    // has a StreamId, whatever streamType asks for.
    for (int which : {1, 2}) {
        CRtspEvents* ev = Usable(*live, which);
        if (!ev || ev->StreamId != 0)
            continue;
        // Without a pull client the id stays 0 and takes the same failure path as a rejected open.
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
        // Both records take the type, because `dev` and the live record can be separate objects.
        live->RecordingStreamType = streamType;
        dev->RecordingStreamType = streamType;
        WriteLog(6, "CRecSchemeManager:Add stream success, URL=%s, pRtspEvent%d set StreamId=%ld, CurStreamType=%d",
                 shown.c_str(), which, static_cast<long>(id), streamType);
        return which;
    }
    WriteLog(3, "CRecSchemeManager:Add stream refused,RtspEvent1 and RtspEvent2 is using. URL=%s", shown.c_str());
    return 0;
}
