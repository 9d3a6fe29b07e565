/*
 * Loads and saves the forwarding settings through an XML document that is parsed afresh on each
 * call, so nothing is kept between calls. Saving edits a document that already loads and does not
 * create one, so it relies on the default document a failed load can leave behind.
 */
#include "node/ForwardInfoFile.h"

#include "app/ConfigDocument.h"

namespace {

std::string DefaultText()
{
    std::string text = "<?xml version=\"1.0\" encoding=\"gb2312\" ?>\n<Forwarded>\n</Forwarded>";
    text.resize(2048, '\0');
    return text;
}

void Take(const TiXmlElement* e, const char* name, std::string& value)
{
    // An attribute that is present but empty still replaces value; only an absent one keeps it.
    if (const char* v = e->Attribute(name))
        value = v;
}

}  // namespace

bool LoadForwardInfo(const std::string& path, ForwardInfo& info)
{
    TiXmlDocument doc;
    const ConfigLoad r = LoadConfigDocument(doc, path);
    if (r != ConfigLoad::Loaded || !doc.RootElement()) {
        if (WantsDefault(r))
            WriteConfigText(path, DefaultText());
        return false;
    }
    const TiXmlElement* e = doc.RootElement()->FirstChildElement();
    // The default document has a root without children: that counts as loaded, with info left as
    // the caller filled it.
    if (!e)
        return true;
    Take(e, "IPAddr", info.address);
    Take(e, "Port", info.port);
    Take(e, "ChannelCount", info.channelCount);
    Take(e, "UserCount", info.userCount);
    if (const char* v = e->Attribute("Running"))
        info.running = XmlNumber(v);
    return true;
}

bool SaveForwardInfo(const std::string& path, const ForwardInfo& info)
{
    TiXmlDocument doc;
    if (LoadConfigDocument(doc, path) != ConfigLoad::Loaded || !doc.RootElement())
        return false;
    TiXmlElement* root = doc.RootElement();
    // Clearing the children leaves the new element as the first one, which is the one the load
    // reads.
    root->Clear();
    TiXmlElement* e = AppendElement(root, "Forward");
    e->SetAttribute("IPAddr", info.address.c_str());
    e->SetAttribute("Port", info.port.c_str());
    e->SetAttribute("ChannelCount", info.channelCount.c_str());
    e->SetAttribute("UserCount", info.userCount.c_str());
    e->SetAttribute("Running", info.running);
    return SaveConfigDocument(doc, path);
}
