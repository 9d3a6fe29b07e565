/*
 * Builds the set-time request, reads the storage and version answers with TinyXML, and makes a
 * local file path out of a folder and a device name. ReadMaintAnswer picks the parser by message
 * code. Each parser checks the bounds, parses and then checks the root name, and gives nullopt at
 * the first step that fails. No function keeps state between calls.
 */
#include "admin/MaintText.h"

#include <tinyxml.h>

#include <QString>

#include <cstdio>

#include "app/StrFunc.h"
#include "components/blocks/XmlBounds.h"
#include "components/devctrl/IDeviceControl.h"

namespace maint {

// tm_gmtoff is in seconds east of UTC: 28800 (UTC+8) gives 720 + 480 = 1200, and -18000 (UTC-5)
// gives 720 - 300 = 420.
int TimeZoneValue(std::time_t t)
{
    std::tm tm{};
    localtime_r(&t, &tm);
    return 720 + static_cast<int>(tm.tm_gmtoff / 60);
}

// tm_year counts from 1900 and tm_mon from 0, hence the additions; 5 March 2024, 07:08:09 is
// written "20240305 07:08:09".
std::string SetTimeBody(std::time_t t)
{
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[160];
    std::snprintf(buf, sizeof buf, "<REQUEST_PARAM  Time=\"%04d%02d%02d %02d:%02d:%02d\"  TimeZone=\"%d\" />",
                  tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, TimeZoneValue(t));
    return buf;
}

// atol gives 0 for an empty or non-numeric text, so a missing attribute reads as not mounted.
bool Medium::IsMounted() const { return std::atol(mounted.c_str()) != 0; }
bool Medium::HasSpace() const { return std::atol(total.c_str()) != 0; }

std::optional<std::vector<Medium>> ParseStorage(const std::string& xml, bool& parsed)
{
    parsed = false;
    if (!xmlbounds::Within(xml, xmlbounds::kServiceLimits))
        return std::nullopt;
    TiXmlDocument doc;
    doc.Parse(xml.c_str());
    // Set before the root name is checked: a well-formed document with another root leaves parsed
    // true and still returns nullopt.
    parsed = !doc.Error() && doc.RootElement();
    if (!parsed)
        return std::nullopt;
    const TiXmlElement* root = doc.RootElement();
    if (std::string(root->Value()) != "RESPONSE_PARAM")
        return std::nullopt;
    std::vector<Medium> media;
    // Child elements count whatever their name is; a fourth and later ones are ignored.
    for (const TiXmlElement* c = root->FirstChildElement(); c && media.size() < 3; c = c->NextSiblingElement()) {
        auto attr = [c](const char* name) {
            const char* v = c->Attribute(name);
            return std::string(v ? v : "");
        };
        media.push_back({attr("DevName"), attr("Mounted"), attr("Total"), attr("Used"), attr("Free"),
                         attr("Percent")});
    }
    return media;
}

std::optional<std::string> ParseVersion(const std::string& xml)
{
    if (!xmlbounds::Within(xml, xmlbounds::kServiceLimits))
        return std::nullopt;
    TiXmlDocument doc;
    doc.Parse(xml.c_str());
    const TiXmlElement* root = doc.Error() ? nullptr : doc.RootElement();
    if (!root || std::string(root->Value()) != "RESPONSE_PARAM")
        return std::nullopt;
    // A missing attribute gives an empty string, not nullopt, so the answer still counts as
    // parsed.
    const char* v = root->Attribute("FileSystemVersion");
    return std::string(v ? v : "");
}

ReadAnswer ReadMaintAnswer(int code, int auxPtzId, std::string xml)
{
    ReadAnswer r;
    r.auxPtzId = auxPtzId;
    r.code = code;
    if (code == kMsgVersion) {
        r.version = ParseVersion(xml);
        r.parsed = r.version.has_value();
    } else if (code == kMsgStorage) {
        r.media = ParseStorage(xml, r.parsed);
    }
    // The move comes last because both parsers read xml before it.
    r.xml = std::move(xml);
    return r;
}

std::string ConfigDownloadPath(const std::string& folderUtf8, const std::string& devNameGbk)
{
    QString wide;
    AnsiToWide(devNameGbk, wide);
    QString name;
    for (QChar c : wide)
        name += (c == u'/' || c == u'\\' || c.unicode() < 0x20 || c.unicode() == 0x7F) ? QChar(u'_') : c;
    while (name.startsWith(u'.'))
        name.remove(0, 1);
    name = name.trimmed();
    if (name.isEmpty())
        name = QStringLiteral("device");
    // Trailing slashes go first, so "/data/cfg/" and "cam/1" give "/data/cfg/cam_1.xml".
    std::string folder = folderUtf8;
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder + "/" + name.toStdString() + ".xml";
}

}  // namespace maint
