/*
 * Helpers for filling the ruler's rows and for naming download folders. A row is chosen by going
 * round two parallel status arrays, local and platform, and the caller keeps the position between
 * calls. The folder functions only build the path text: a default under base, replaced by the
 * first path of a fitting scheme.
 */
#include "playback/RulerRows.h"

#include <cstring>

#include "app/ConfigRecords.h"
#include "components/blocks/FixedText.h"
#include "record/RecFolderTree.h"

namespace pb {

// A row is free only when neither array plays at its index. nextRow moves past busy rows but stays
// on the one returned, so moving on is left to the caller. It may exceed count but must not be
// negative: with count 4 and nextRow 5, row 1 is tried first, then row 2. -1 means all rows are
// busy.
int ChooseRow(int& nextRow, int count, const PbStatus* local, const VssPbStatus* vss)
{
    for (int tries = 0; tries < count; ++tries) {
        const int k = nextRow % count;
        if (!local[k].playing && !vss[k].playing)
            return k;
        ++nextRow;
    }
    return -1;
}

int DeviceChannel(const DEV_INFO& dev)
{
    if (dev.DevType == DEV_TYPE_DVS)
        return NameChannel(fixedtext::Text(dev.DevName));
    if (dev.DevType == DEV_TYPE_NVR)
        return dev.CurNVRChannel;
    return 0;
}

bool OnRuler(const PbStatus* rows, int count, const std::string& key, int channel)
{
    for (int i = 0; i < count; ++i)
        if (rows[i].rowIndex >= 0 && rows[i].name == key && rows[i].dayInfo.channel == channel)
            return true;
    return false;
}

std::string DownloadFolder(const DEV_INFO& dev, const std::vector<SchemeSnapshot>& schemes, const std::string& base)
{
    const std::string devId = fixedtext::Text(dev.DevId);
    const std::string devName = fixedtext::Text(dev.DevName);
    std::string root = base;
    while (root.size() > 1 && root.back() == '/')
        root.pop_back();
    std::string folder = root + "/Record/" + rec::DeviceFolderName("", devId.c_str(), DEV_TYPE_IPC) + "/Remotion/";
    const std::string own = rec::DeviceFolderName(dev);
    for (const SchemeSnapshot& s : schemes) {
        if (s.paths.empty())
            continue;
        // The search goes on after a match, so the last scheme with a path that lists the device
        // decides.
        for (const SchemeDevice& d : s.devices)
            if (d.devName == devName)
                folder = s.paths.front() + "/Record/" + own + "/Remotion/";
    }
    return folder;
}

std::string VssDownloadFolder(const std::string& server, const std::string& channelName,
                              const std::vector<SchemeSnapshot>& schemes, const std::string& base)
{
    // Both names come from the platform: each one plain folder name.
    const std::string tail = "/Record/VSS/" + rec::DeviceFolderName("", server.c_str(), DEV_TYPE_IPC) + "/" +
                             rec::DeviceFolderName("", channelName.c_str(), DEV_TYPE_IPC) + "/";
    std::string root = base;
    while (root.size() > 1 && root.back() == '/')
        root.pop_back();
    std::string folder = root + tail;
    // No device list is consulted here: the last scheme that has a path decides.
    for (const SchemeSnapshot& s : schemes)
        if (!s.paths.empty())
            folder = s.paths.front() + tail;
    return folder;
}

}  // namespace pb
