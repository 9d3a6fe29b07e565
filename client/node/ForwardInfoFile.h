// "Config/ForwardInfo.xml": the forwarding service's settings (root
// Forwarded, one element Forward with IPAddr, Port, ChannelCount, UserCount
// and Running).
#pragma once

#include <string>

struct ForwardInfo {
    std::string address;
    std::string port;
    std::string channelCount;
    std::string userCount;
    int running = 0;
};

// Reads the file over what info holds (a missing attribute leaves the
// value). False when it does not load; it is then written as the empty
// default document.
bool LoadForwardInfo(const std::string& path, ForwardInfo& info);
// Replaces the file's element by one made from info; nothing is written
// when the file does not load.
bool SaveForwardInfo(const std::string& path, const ForwardInfo& info);
