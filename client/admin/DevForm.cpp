#include "admin/DevForm.h"

#include <cstring>

#include "admin/DevPageStrings.h"
#include "app/AppSettings.h"
#include "app/ChannelFileName.h"
#include "app/ConfigDocument.h"
#include "app/DeviceRegistry.h"
#include "app/StrFunc.h"
#include "platform/StringTable.h"

using namespace devpage;

const char* const kDvsChannelResolution[5] = {"10", "20", "30", "40", "cif"};

namespace {

bool HasHash(const std::string& s) { return s.find('#') != std::string::npos; }

bool PortsMissing(const DevForm& f) { return f.videoPort.empty() || f.ptzPort.empty(); }

std::string ChannelLabel(int n)
{
    std::string label;
    WideToAnsi(LoadStr(kStrStream1 + n - 1), label);
    if (label.empty())
        label = "Stream" + std::to_string(n);
    return label;
}

void ApplyType(DEV_INFO& d, int type)
{
    d.DevType = type == kTypeKdrNvr ? DEV_TYPE_NVR : type;
    d.KdrNvr = type == kTypeKdrNvr ? 1 : 0;
}

// The Resolution text of the stream combo: "cif" the sub stream.
const char* StreamText(const DevForm& f) { return f.stream == 0 ? "cif" : ""; }

// The connection fields every record of the form gets.
void ApplyForm(DEV_INFO& d, const DevForm& f)
{
    CopyField(d.GroupName, f.group.c_str());
    CopyField(d.IPAddr, f.address.c_str());
    if (f.access == 2)
        CopyField(d.DevSN, f.address.c_str());
    CopyField(d.LoginName, f.login.c_str());
    // An empty password keeps the one the record has.
    if (!f.password.empty())
        CopyField(d.LoginPsw, DevicePasswordOf(f.password).c_str());
    d.VideoPort = FormNumber(f.videoPort);
    d.PtzPort = FormNumber(f.ptzPort);
    d.PtzAddr = FormNumber(f.ptzAddr);
    d.RtpOverRtsp = f.protocol;
    d.VisitMod = f.access;
    ApplyType(d, f.type);
}

// The five channel records of a video server whose id is devId.
std::vector<DEV_INFO> DvsChannels(const DEV_INFO& d, const std::string& devId)
{
    std::vector<DEV_INFO> out;
    for (int n = 1; n <= 5; ++n) {
        DEV_INFO ch = d;
        CopyField(ch.DevName, (devId + "-" + ChannelLabel(n)).c_str());
        CopyField(ch.Resolution, kDvsChannelResolution[n - 1]);
        out.push_back(ch);
    }
    return out;
}

}  // namespace

std::string DevicePasswordOf(const std::string& typed)
{
    if (g_szRegNumber[0] == '\0')
        return typed;
    char digest[33] = {};
    Md5HexUpper(typed.c_str(), digest);
    return digest;
}

int FormNumber(const std::string& text) { return XmlNumber(text.c_str()); }

int TypeEntryOf(const DEV_INFO& dev)
{
    // A multi-channel decoder (the LAN search finds them) is a decoder on the
    // form; its record keeps its own kind.
    if (dev.DevType == DEV_TYPE_MULTI_DECODER)
        return kTypeDecoder;
    return dev.DevType == DEV_TYPE_NVR && dev.KdrNvr == 1 ? kTypeKdrNvr : dev.DevType;
}

UINT CheckAddFields(const DevForm& f)
{
    if (f.group.empty() || f.name.empty() || f.address.empty() || f.login.empty() || f.password.empty() ||
        f.address.size() >= 260)
        return kStrIncomplete;
    if (f.type != kTypeDecoder && f.type != kTypePlatform && PortsMissing(f))
        return kStrIncomplete;
    if (HasHash(f.name) || HasHash(f.address) || HasHash(f.login))
        return kStrNoHashChar;
    return 0;
}

UINT MissingFieldLabel(const DevForm& f, bool forAdd)
{
    if (f.group.empty())
        return kStrGroupName2;
    if (f.name.empty())
        return kStrDevName;
    if (f.address.empty() || (forAdd && f.address.size() >= 260))
        return f.access == 2 ? kStrDevSerial : kStrDevIp;
    if (f.login.empty())
        return kStrLoginName;
    if (forAdd && f.password.empty())
        return kStrPassword;
    if (f.type == kTypeDecoder || (forAdd && f.type == kTypePlatform))
        return 0;
    if (f.videoPort.empty())
        return kStrVideoPort;
    if (f.ptzPort.empty())
        return f.type == kTypeNvr || f.type == kTypeKdrNvr ? kStrCfgPort : kStrPtzPort;
    return 0;
}

bool AddWouldDuplicate(const DevForm& f)
{
    const int vp = FormNumber(f.videoPort), pp = FormNumber(f.ptzPort);
    if (DeviceRegistry::Shared().Any([&](const DEV_INFO& d) {
            return f.name == d.DevName || (f.address == d.IPAddr && d.VideoPort == vp && d.PtzPort == pp);
        }))
        return true;
    if (f.type == kTypePlatform) {
        for (const VSS_INFO& s : g_lstVssInfo)
            if ((f.address == s.IPAddr && s.nPort == vp) || f.name == s.DevName)
                return true;
    }
    return false;
}

std::vector<DEV_INFO> RecordsFromForm(const DevForm& f)
{
    DEV_INFO d{};
    // The typed name is the new device's id unless a device holds that id
    // already (one renamed since it was added under that name).
    CopyField(d.DevId, DeviceRegistry::Shared().FreeDevId(f.name).c_str());
    ApplyForm(d, f);
    if (d.DevType == DEV_TYPE_DVS)
        return DvsChannels(d, f.name);
    std::vector<DEV_INFO> out;
    CopyField(d.DevName, f.name.c_str());
    if (d.DevType == DEV_TYPE_IPC || d.DevType == DEV_TYPE_NVR) {
        CopyField(d.Resolution, StreamText(f));
        CopyField(d.DefRes, StreamText(f));
    }
    if (d.DevType == DEV_TYPE_NVR)
        d.CfgPort = d.PtzPort;
    out.push_back(d);
    return out;
}

std::vector<DEV_INFO> ModifiedRecords(const DEV_INFO& shown, const DevForm& f)
{
    DEV_INFO d = shown;
    // Run-time state belongs to the released records.
    d.Recording = d.Watching = d.Alarming = 0;
    d.AuxPtzId = d.MainStreamId = d.SubStreamId = 0;
    d.MainStream = d.SubStream = nullptr;
    d.AuxPtz = nullptr;
    d.AuxPtzEvents = nullptr;
    d.AlarmScheme = nullptr;
    d.Online = 0;
    std::memset(d.AlarmSchemeName, 0, sizeof d.AlarmSchemeName);
    ApplyForm(d, f);
    if (f.type == kTypeDecoder && (shown.DevType == DEV_TYPE_DECODER || shown.DevType == DEV_TYPE_MULTI_DECODER)) {
        // A decoder stays the kind it is; its video port, which the form
        // neither shows nor takes, stays as well.
        d.DevType = shown.DevType;
        if (f.videoPort.empty())
            d.VideoPort = shown.VideoPort;
    }
    if (d.DevType == DEV_TYPE_NVR) {
        // The recorder's form shows its configuration port in the PTZ field.
        d.CfgPort = FormNumber(f.ptzPort);
        d.PtzPort = d.VideoPort + 1;
    }
    if (d.DevType == DEV_TYPE_DVS)
        return DvsChannels(d, shown.DevId);
    std::vector<DEV_INFO> out;
    d.NVRChannels = 0;
    d.CurNVRChannel = 0;
    CopyField(d.DevName, f.name.c_str());
    CopyField(d.Resolution, StreamText(f));
    CopyField(d.DefRes, StreamText(f));
    out.push_back(d);
    return out;
}

bool ConnectionChanged(const DEV_INFO& s, const DevForm& f)
{
    if (f.type != TypeEntryOf(s))
        return true;
    const int ptzField = s.DevType == DEV_TYPE_NVR ? s.CfgPort : s.PtzPort;
    const std::string address = s.VisitMod == 2 && s.DevSN[0] ? s.DevSN : s.IPAddr;
    if (f.address != address || FormNumber(f.videoPort) != s.VideoPort || FormNumber(f.ptzPort) != ptzField ||
        FormNumber(f.ptzAddr) != s.PtzAddr || f.login != s.LoginName || f.protocol != s.RtpOverRtsp ||
        f.access != s.VisitMod)
        return true;
    // An empty password field keeps the stored password.
    if (!f.password.empty() && DevicePasswordOf(f.password) != s.LoginPsw)
        return true;
    // A video server's channels carry their own stream texts; its stream
    // combo offers no choice.
    if (s.DevType != DEV_TYPE_DVS && StreamText(f) != std::string(s.Resolution))
        return true;
    return false;
}

bool ModifyWouldDuplicate(const DEV_INFO& shown, const DevForm& f)
{
    const int vp = FormNumber(f.videoPort), pp = FormNumber(f.ptzPort);
    if (DeviceRegistry::Shared().Any([&](const DEV_INFO& d) {
            // The device's own records (a video server's channels, a
            // recorder's channels) never refuse it.
            if (std::strcmp(d.DevId, shown.DevId) == 0)
                return false;
            return f.name == d.DevName ||
                   (f.address == d.IPAddr && d.VideoPort == vp && d.PtzPort == pp && d.DevType != DEV_TYPE_NVR);
        }))
        return true;
    return false;
}

const DEV_INFO* NameSharesFiles(const DevForm& f, const DEV_INFO* shown)
{
    if (f.type == kTypePlatform)
        return nullptr;
    const DeviceRegistry& devices = DeviceRegistry::Shared();
    for (const DEV_INFO& r : shown ? ModifiedRecords(*shown, f) : RecordsFromForm(f))
        if (const DEV_INFO* owner = devices.FileNameOwner(ChannelFileName(r), r.DevId))
            return owner;
    return nullptr;
}
