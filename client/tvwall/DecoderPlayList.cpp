/*
 * Builds the XML play lists for a decoder, from one camera or from the tour that carries the
 * decoder's name. Both ways link SchemeEntry steps under a PlayListConfig root, fill them through
 * NewPlayEntry and turn the tree into text with Print. Tour texts and camera names are first
 * resolved to a device record; a name without one gives no entry, or an empty list for a single
 * camera.
 */
#include "tvwall/DecoderPlayList.h"

#include <tinyxml.h>

#include <cstring>
#include <string>

#include "app/ChannelStreamAddress.h"
#include "app/ConfigRecords.h"
#include "app/DeviceRegistry.h"
#include "live/PatrolDevName.h"
#include "live/PatrolInfo.h"
#include "live/PatrolText.h"

namespace {

std::string Print(const TiXmlElement& e)
{
    TiXmlPrinter printer;
    // Empty indent and line break put the whole list on one line.
    printer.SetIndent("");
    printer.SetLineBreak("");
    e.Accept(&printer);
    return printer.Str();
}

// The PlayEntry elements of one display mode: slots and the first index.
void ModeSlots(const char* dispMode, int& slots, int& firstIndex)
{
    // The mode is compared as text, so "4" or an empty mode falls through to one slot with index
    // 0.
    const std::string m = dispMode;
    if (m == "1") { slots = 4; firstIndex = 1; }
    else if (m == "9") { slots = 9; firstIndex = 1; }
    else if (m == "16") { slots = 16; firstIndex = 1; }
    else { slots = 1; firstIndex = 0; }
}

}  // namespace

// The element is allocated here and belongs to the caller until it is linked into a tree, which
// then deletes it.
TiXmlElement* NewPlayEntry(const DEV_INFO& dev, int stream, int playIndex, bool maskPassword)
{
    // A decoder pulls RTSP itself, whatever way the client reaches the device.
    const StreamAddress address = ChannelStreamAddress(dev, stream == 0 ? 1 : 0, 0);
    auto* e = new TiXmlElement("PlayEntry");
    // Index 0 means one full picture and is expressed by leaving the attribute out.
    if (playIndex != 0)
        e->SetAttribute("PlayIndex", playIndex);
    e->SetAttribute("Username", dev.LoginName);
    e->SetAttribute("Password", maskPassword ? "******" : dev.LoginPsw);
    e->SetAttribute("Url", address.url);
    e->SetAttribute("RtspOverTcp", dev.RtpOverRtsp);
    e->SetAttribute("PtzPort", dev.PtzPort);
    return e;
}

// May return null, so the result must be tested before it is linked.
TiXmlElement* NewPlayEntry(const std::string& tourText, int playIndex, bool maskPassword)
{
    char name[kPatrolNameSize] = {};
    int stream = 0;
    ParsePatrolDevName(tourText.c_str(), name, &stream);
    const DEV_INFO* dev = nullptr;
    const PatrolTextParts parts = SplitPatrolText(name);
    if (parts.colon && parts.hyphen && !parts.threePart) {
        // "IPAddr:Channel-N": that recorder's channel.
        dev = FindPatrolTarget(parts).dev;
    } else {
        dev = DeviceRegistry::Shared().FindLastByName(name);
    }
    return dev ? NewPlayEntry(*dev, stream, playIndex, maskPassword) : nullptr;
}

std::string SingleCameraPlayList(const DEV_INFO& camera, bool maskPassword)
{
    TiXmlElement list("PlayListConfig");
    TiXmlElement* step = new TiXmlElement("SchemeEntry");
    step->SetAttribute("SchemeMode", "0");
    step->SetAttribute("PlayTime", "30");
    step->LinkEndChild(NewPlayEntry(camera, 0, 0, maskPassword));
    list.LinkEndChild(step);
    return Print(list);
}

std::string SingleCameraPlayList(const std::string& cameraName, bool maskPassword)
{
    const DEV_INFO* d = DeviceRegistry::Shared().FindLastByName(cameraName);
    return d ? SingleCameraPlayList(*d, maskPassword) : std::string();
}

std::string BuildPatrolPlayList(const std::string& decoderName, const std::list<PATROL_INFO>& tours,
                                bool maskPassword)
{
    // Without this test an empty name would match a tour whose DecodeName is empty.
    if (decoderName.empty())
        return {};
    const PATROL_INFO* tour = nullptr;
    for (const PATROL_INFO& t : tours)
        if (decoderName == t.DecodeName)
            tour = &t;  // of two tours of that name the last counts
    if (!tour)
        return {};
    TiXmlElement list("PlayListConfig");
    for (const PATROL_POINT_INFO& p : tour->lstPoint) {
        TiXmlElement* step = new TiXmlElement("SchemeEntry");
        step->SetAttribute("SchemeMode", p.DispMode);
        step->SetAttribute("PlayTime", p.StayTime);
        int slots = 1, first = 0;
        ModeSlots(p.DispMode, slots, first);
        // Mode "9" reads DevName[0] to DevName[8] as PlayIndex 1 to 9. If DevName[2] is not found,
        // index 3 is left out and the other cameras keep their windows.
        for (int k = 0; k < slots; ++k)
            if (TiXmlElement* e = NewPlayEntry(p.DevName[k], first == 0 ? 0 : first + k, maskPassword))
                step->LinkEndChild(e);
        // A step is linked even when none of its devices was found, so it keeps its place and
        // dwell time in the tour.
        list.LinkEndChild(step);
    }
    return Print(list);
}

// A list can have steps and still no camera, so testing the text for emptiness is not enough.
bool HasPlayEntry(const std::string& playList) { return playList.find("<PlayEntry") != std::string::npos; }
