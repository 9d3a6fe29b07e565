/*
 * Saves the platform channels that panes show to an XML file, reads them back and turns a
 * remembered channel into a video request. The writer and the request work on g_lstVssInfo, while
 * the reader touches only the file and hands each record to a callback. A record names its server
 * by address and port and its channel by MAC, address and name; InviteRemoteDev compares those
 * same five values, so writer, reader and search have to change together. A server whose pDevList
 * is still null is passed over in both directions.
 */
#include "node/RemoteDevFile.h"

#include <tinyxml.h>

#include <cstdio>
#include <cstring>

#include "app/AppSettings.h"
#include "app/ConfigDocument.h"
#include "app/ConfigRecords.h"
#include "app/ChannelNumber.h"

const char kDefaultRemoteDevText[] =
    "<?xml version=\"1.0\" encoding=\"gb2312\" ?>\r\n"
    "<DevList>\r\n"
    "</DevList>";

namespace {

// An attribute's text, "0" when absent, cut to 259 bytes at a whole character.
void AttrText(const TiXmlElement* e, const char* name, char (&out)[260])
{
    const char* v = e->Attribute(name);
    CopyField(out, v ? v : "0");
}

}  // namespace

std::string RemoteDevFilePath()
{
    return ConfigFilePath("RemoteDevInfo.xml");
}

int WriteRemoteDevFile(const std::string& path)
{
    TiXmlDocument doc;
    // The old file is loaded first because only the root's children are replaced; the declaration
    // and the root's own attributes survive the rewrite.
    if (LoadConfigDocument(doc, path) != ConfigLoad::Loaded)
        return 1;
    TiXmlElement* root = doc.RootElement();
    if (!root)
        return 1;
    root->Clear();
    for (const VSS_INFO& vss : g_lstVssInfo) {
        if (!vss.pDevList)
            continue;
        for (const VSS_KEPT_ITEM& kept : *vss.pDevList) {
            const VSS_DEV_ITEM& item = kept.Item;
            if (item.nState != 2 && item.nState != 4)
                continue;
            TiXmlElement* e = AppendElement(root, "RemodeDev");
            e->SetAttribute("ParentIp", vss.IPAddr);
            e->SetAttribute("ParentPort", vss.nPort);
            e->SetAttribute("MyIp", item.szAddress);
            e->SetAttribute("Mac", item.szNodeMac);
            e->SetAttribute("DevName", item.szName);
        }
    }
    // Written as text with CR LF line breaks, like the default document.
    TiXmlPrinter printer;
    printer.SetLineBreak("\r\n");
    doc.Accept(&printer);
    WriteConfigText(path, printer.Str());
    return 1;
}

void ReadRemoteDevFile(const std::string& path, const RemoteDevInvite& invite)
{
    TiXmlDocument doc;
    const ConfigLoad loaded = LoadConfigDocument(doc, path);
    if (loaded != ConfigLoad::Loaded) {
        // WantsDefault decides which load failures replace the file; after any other failure the
        // file stays untouched.
        if (WantsDefault(loaded))
            WriteConfigText(path, kDefaultRemoteDevText);
        return;
    }
    const TiXmlElement* root = doc.RootElement();
    if (!root)
        return;
    // The element's name is not checked, so each child element counts as a record, and a missing
    // text attribute arrives as "0".
    for (const TiXmlElement* e = root->FirstChildElement(); e; e = e->NextSiblingElement()) {
        char parentIp[260], myIp[260], mac[260], devName[260];
        AttrText(e, "ParentIp", parentIp);
        AttrText(e, "MyIp", myIp);
        AttrText(e, "Mac", mac);
        AttrText(e, "DevName", devName);
        const int parentPort = XmlNumber(e->Attribute("ParentPort"));
        if (invite)
            invite(parentIp, parentPort, myIp, mac, devName);
    }
}

void InviteRemoteDev(const char* parentIp, int parentPort, const char* myIp, const char* mac,
                     const char* devName, int mainGridPanes, const VideoInviteSender& send)
{
    if (!parentIp || !myIp || !mac || !devName)
        return;
    for (const VSS_INFO& vss : g_lstVssInfo) {
        // Addresses are compared as text. A server that matches but lacks the item does not end
        // the search; a later one with the same address and port may hold it.
        if (!vss.pDevList || vss.nPort != parentPort || std::strcmp(vss.IPAddr, parentIp) != 0)
            continue;
        for (const VSS_KEPT_ITEM& kept : *vss.pDevList) {
            const VSS_DEV_ITEM& item = kept.Item;
            if (std::strcmp(item.szNodeMac, mac) != 0 || std::strcmp(item.szAddress, myIp) != 0 ||
                std::strcmp(item.szName, devName) != 0)
                continue;
            // On line only: a channel already shown is not asked for twice.
            if (item.nState != 1)
                return;
            // The key has the "MAC:address" form that ForEachVssChannel reports too.
            char key[260];
            std::snprintf(key, sizeof key, "%s:%s", item.szNodeMac, item.szAddress);
            int stream = item.nStream;
            int channel = 0;
            // A video server's or a recorder's channel by its number.
            if (item.nKind == 0 || item.nKind == 4)
                channel = KeptItemChannel(kept);
            // With the setting on, few panes override the item's own stream: nStream 0 goes out as
            // 1 with 4 panes, but stays 0 with 9.
            if ((mainGridPanes == 1 || mainGridPanes == 4 || mainGridPanes == 6) &&
                g_nAutoSwitchStream)
                stream = 1;
            if (send)
                send(vss.hLogin, key, stream, channel);
            return;
        }
    }
}
