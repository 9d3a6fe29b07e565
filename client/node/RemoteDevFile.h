// The remembered platform channels: "Config/RemoteDevInfo.xml" lists the
// channels of platform servers that panes showed at the last close, so that
// the next start asks for their video again.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

// The document written when the file cannot be loaded, byte for byte (the
// line breaks are CR LF, as the file has always been written).
extern const char kDefaultRemoteDevText[];

// "<program folder>Config/RemoteDevInfo.xml".
std::string RemoteDevFilePath();

// Replaces the file's channel list with every item of g_lstVssInfo that a
// pane shows (state 2 or 4). A file that cannot be loaded is left as it is.
// Always 1.
int WriteRemoteDevFile(const std::string& path);

// One remembered channel: ParentIp, ParentPort, MyIp, Mac, DevName.
using RemoteDevInvite =
    std::function<void(const char*, int, const char*, const char*, const char*)>;

// Reads the file and calls invite once per child element of the root, in
// document order. A missing or broken file is replaced by the default
// document and invites nothing.
void ReadRemoteDevFile(const std::string& path, const RemoteDevInvite& invite);

// Asks the platform library for the video of one remembered channel.
using VideoInviteSender =
    std::function<void(std::uintptr_t hLogin, const char* key, int stream, int channel)>;

// Finds the first item of g_lstVssInfo that matches the remembered channel
// and, when it is on line and not shown, sends the video request.
// mainGridPanes is the number of panes the main grid shows.
void InviteRemoteDev(const char* parentIp, int parentPort, const char* myIp, const char* mac,
                     const char* devName, int mainGridPanes, const VideoInviteSender& send);
