/*
 * Builds display names from the current records. DeviceLabel and DeviceLabelOfFileName both end in
 * DeviceNameOf for a recorder's channel, which looks up the recorder's own record as channel 0 of
 * the same DevId.
 */
#include "app/DeviceLabel.h"

#include "app/ChannelFileName.h"
#include "app/DeviceRegistry.h"
#include "components/blocks/FixedText.h"

namespace {

// A recorder's channel, not the recorder's own record nor another device.
bool RecorderChannel(const DEV_INFO& d)
{
    return d.DevType == DEV_TYPE_NVR && d.CurNVRChannel != 0;
}

}  // namespace

std::string DeviceNameOf(const DEV_INFO& d)
{
    if (!RecorderChannel(d))
        return fixedtext::Text(d.DevName);
    const std::string id = fixedtext::Text(d.DevId);
    const DEV_INFO* recorder = DeviceRegistry::Shared().FindChannel(id, 0);
    return recorder ? fixedtext::Text(recorder->DevName) : id;
}

std::string DeviceLabel(const DEV_INFO& d)
{
    if (!RecorderChannel(d))
        return fixedtext::Text(d.DevName);
    // Channel "Channel-2" of a recorder named "Gate" reads "Gate-Channel-2".
    return DeviceNameOf(d) + "-" + fixedtext::Text(d.DevName);
}

std::string DeviceLabelOfFileName(std::string_view fileName)
{
    // File names are computed per record and compared, so the cost grows with the list.
    const DEV_INFO* d =
        DeviceRegistry::Shared().FindIf([&](const DEV_INFO& r) { return ChannelFileName(r) == fileName; });
    return d ? DeviceLabel(*d) : std::string(fileName);
}
