/*
 * Turns a search result into a device record in two steps: DevFromSearch copies what all kinds
 * share, then ApplySearchDevKind sets what depends on the kind. The second step reads the DevId
 * and ports written by the first, so the order is fixed. SearchDevKindOf supplies the kind from
 * the type text.
 */
#include "lansearch/SearchDevRecord.h"

#include <cstring>

#include "cloud/CloudDevList.h"
#include "components/blocks/FixedText.h"

const char* const kVideoServerResolution[kVideoServerChannels] = {"10", "20", "30", "40", "cif"};

namespace {

using fixedtext::Text;

// N is deduced from the array, so the limit is the field's own size; a plain pointer does not
// compile.
template <std::size_t N>
void Put(char (&field)[N], const std::string& text) {
  CopyGbkField(field, N, text);
}

}  // namespace

SearchDevKind SearchDevKindOf(const char* model, std::size_t width) {
  const std::string m = Text(model, width);
  if (m == "VSB4-RK270") return SearchDevKind::VideoServer;
  if (m == "DCB-RK270") return SearchDevKind::Decoder;
  if (m == "MDCB-RK270") return SearchDevKind::MultiDecoder;
  if (m == "NVR") return SearchDevKind::Recorder;
  // Matches anywhere in the text and by case: "X-NVR-8" is a recorder, "nvr-8" falls through to
  // Camera.
  if (m.find("NVR-") != std::string::npos) return SearchDevKind::KdrRecorder;
  return SearchDevKind::Camera;
}

std::string GetDefaultGroupName() {
  // A type 1 group wins wherever it stands in the list; the front group is only the fallback.
  for (const DEV_GROUP_INFO& g : g_lstDevGroupInfo)
    if (g.nType == 1) return Text(g.GroupName);
  if (!g_lstDevGroupInfo.empty())
    return Text(g_lstDevGroupInfo.front().GroupName, sizeof g_lstDevGroupInfo.front().GroupName);
  return std::string();
}

// 254 listed records give 255, and 255 give 0.
int SearchPtzAddr(std::size_t count) { return count + 1 > 255 ? 0 : static_cast<int>(count + 1); }

DEV_INFO DevFromSearch(const SEARCH_IPC_INFO& s, const std::string& groupName, int ptzAddr) {
  // Fields not set below stay zero, among them DevName and VisitMod, until the kind is applied.
  DEV_INFO d{};
  const std::string ip = Text(s.szIp);
  Put(d.DevSN, Text(s.szSerial));
  Put(d.DevId, ip);
  Put(d.IPAddr, ip);
  Put(d.GroupName, groupName);
  Put(d.LoginName, Text(s.szUser));
  Put(d.LoginPsw, Text(s.szPassword));
  Put(d.Status, Text(s.szStatus));
  Put(d.MACAddr, Text(s.szMac));
  Put(d.NetMask, Text(s.szMask));
  Put(d.GateWay, Text(s.szGateway));
  Put(d.DNS1, Text(s.szDns1));
  Put(d.DNS2, Text(s.szDns2));
  d.EnableDHCP = s.nDhcp;
  d.Auth = s.Auth;
  d.VideoPort = s.nVideoPort;
  d.PtzPort = s.nPtzPort;
  d.WebPort = s.nWebPort;
  d.RtpOverRtsp = 1;
  d.PtzAddr = ptzAddr;
  return d;
}

void ApplySearchDevKind(DEV_INFO& d, SearchDevKind kind) {
  const std::string id = Text(d.DevId);
  switch (kind) {
    case SearchDevKind::VideoServer:
      d.DevType = DEV_TYPE_DVS;
      return;
    case SearchDevKind::Decoder:
    case SearchDevKind::MultiDecoder:
      d.DevType = kind == SearchDevKind::Decoder ? DEV_TYPE_DECODER : DEV_TYPE_MULTI_DECODER;
      Put(d.DevName, id);
      // Replaces the default group that DevFromSearch filled in.
      Put(d.GroupName, "Decoder");
      return;
    case SearchDevKind::Recorder:
    case SearchDevKind::KdrRecorder:
      d.DevType = DEV_TYPE_NVR;
      Put(d.DevName, id);
      d.VisitMod = 1;
      d.RtpOverRtsp = 2;
      d.KdrNvr = kind == SearchDevKind::KdrRecorder ? 1 : 0;
      // Has to come before PtzPort is overwritten. With nPtzPort 8000 and nVideoPort 554, CfgPort
      // becomes 8000 and PtzPort 555. A second call on the same record would put 555 into CfgPort,
      // so apply the kind once to each fresh record.
      d.CfgPort = d.PtzPort;  // the search record's port is the recorder's configuration port
      d.PtzPort = d.VideoPort + 1;
      Put(d.Resolution, "cif");
      Put(d.DefRes, "cif");
      return;
    case SearchDevKind::Camera:
      d.DevType = DEV_TYPE_IPC;
      Put(d.DevName, id);
      Put(d.Resolution, "cif");
      Put(d.DefRes, "cif");
      return;
  }
}
