/*
 * Turns a replay's XML description into two texts and a length, refusing text over the bounds
 * before the parser sees it.
 */
#include "live/ReplayMediaDesc.h"

#include <tinyxml.h>

#include <cstdlib>

#include "app/Log.h"
#include "components/blocks/XmlBounds.h"

std::optional<ReplayMediaDesc> ParseReplayMediaDesc(const std::string& xml)
{
  if (const std::string why = xmlbounds::Check(xml, xmlbounds::kDeviceLimits); !why.empty()) {
    WriteLog(3, "Replay media description refused (XML %s).", why.c_str());
    return std::nullopt;
  }
  TiXmlDocument doc;
  doc.Parse(xml.c_str());
  const TiXmlElement* root = doc.Error() ? nullptr : doc.RootElement();
  if (!root) {
    WriteLog(6, "Replay media description is not XML.");
    return std::nullopt;
  }
  ReplayMediaDesc desc;
  // Attributes are optional: a missing one leaves the field's default.
  if (const char* v = root->Attribute("VideoParam"))
    desc.video = v;
  if (const char* a = root->Attribute("AudioParam"))
    desc.audio = a;
  // atoi gives 0 for text that is no number, the same value as an absent length.
  if (const char* s = root->Attribute("VideoSeconds"))
    desc.seconds = std::atoi(s);
  return desc;
}
