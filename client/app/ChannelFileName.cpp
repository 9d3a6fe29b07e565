/*
 * Builds the name used for a channel's files, putting the device id in front for recorder channels
 * only.
 */
#include "app/ChannelFileName.h"

#include "components/blocks/FixedText.h"

std::string ChannelFileName(const char* devId, const char* devName, int devType)
{
    const std::string name = devName ? devName : "";
    // Id "77" and name "Channel-1" give "77-Channel-1"; null texts count as empty.
    return devType == DEV_TYPE_NVR ? std::string(devId ? devId : "") + "-" + name : name;
}

std::string ChannelFileName(const DEV_INFO& d)
{
    return ChannelFileName(fixedtext::Text(d.DevId).c_str(), fixedtext::Text(d.DevName).c_str(), d.DevType);
}
