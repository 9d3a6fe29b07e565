#include "admin/CloudDevAdd.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "admin/DevForm.h"
#include "admin/DeviceAdmin.h"
#include "app/ChannelFileName.h"
#include "app/ConfigDocument.h"
#include "app/DeviceLabel.h"
#include "app/DeviceRegistry.h"
#include "app/StrFunc.h"
#include "cloud/CloudDevList.h"
#include "cloud/CloudHttp.h"
#include "app/Log.h"
#include "platform/MessageWindow.h"
#include "platform/WinMessages.h"
#include "platform/WorkerThread.h"

// The cloud service's device domain, like its other hosts, comes from the
// environment ("QJ_CLOUD_DEVICE_DOMAIN", a leading dot added when missing);
// without it an identity must name its domain.
std::string g_strCloudDomainSuffix = [] {
    const char* env = std::getenv("QJ_CLOUD_DEVICE_DOMAIN");
    std::string s = env ? env : "";
    if (!s.empty() && s[0] != '.')
        s.insert(s.begin(), '.');
    return s;
}();

namespace {

constexpr UINT WM_CLOUD_LOOKUP_DONE = WM_USER + 2;
constexpr std::size_t kReplyLimit = 2 * 1024 * 1024;

struct LookupDone {
    int result;
    CloudReply reply;
};

std::string Trim(const std::string& s)
{
    const auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos)
        return {};
    return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

bool InList(const DEV_INFO& d)
{
    return DeviceRegistry::Shared().Any([&](const DEV_INFO& x) {
        return std::strcmp(x.DevId, d.DevId) == 0 && std::strcmp(x.DevName, d.DevName) == 0;
    });
}

// A cloud recorder's channel n as its record names it.
std::string ChannelName(int n)
{
    return "Channel-" + std::to_string(n);
}

// The record of another device whose file name the cloud device's own
// record or one of its channels would be filed under, or null.
const DEV_INFO* SharesFiles(const DEV_INFO& d)
{
    const DeviceRegistry& devices = DeviceRegistry::Shared();
    if (const DEV_INFO* owner = devices.FileNameOwner(ChannelFileName(d), d.DevId))
        return owner;
    if (d.DevType == DEV_TYPE_NVR)
        for (int n = 1; n <= d.NVRChannels; ++n)
            if (const DEV_INFO* owner = devices.FileNameOwner(
                    ChannelFileName(d.DevId, ChannelName(n).c_str(), d.DevType), d.DevId))
                return owner;
    return nullptr;
}

// The listed device with this serial number (a recorder's own record first).
const DEV_INFO* ListedWithSerial(const char* serial)
{
    if (!IsDevSNExist(serial))
        return nullptr;
    return DeviceRegistry::Shared().FindIf([&](const DEV_INFO& x) { return std::strcmp(x.DevSN, serial) == 0; });
}

}  // namespace

bool SplitCloudIdentity(const std::string& identity, const std::string& suffix, std::string& devId,
                        std::string& host, std::string& stored)
{
    std::string id = Trim(identity);
    if (id.find('.') == std::string::npos)
        id += suffix;
    const auto dot = id.find('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 >= id.size())
        return false;
    devId = id.substr(0, dot);
    host = id.substr(dot + 1);
    stored = id.substr(0, 255);
    return true;
}

CloudAddResult AddCloudReply(const std::string& reply, const CloudAddForm& form, DeviceAdmin& admin,
                             DevicePageHost& host)
{
    return AddCloudReply(ReadCloudLookup(reply), form, admin, host);
}

CloudReply ReadCloudLookup(const std::string& reply)
{
    return ReadCloudReply(std::string_view(reply).substr(0, kReplyLimit), "AddCloudReply()");
}

CloudAddResult AddCloudReply(const CloudReply& reply, const CloudAddForm& form, DeviceAdmin& admin,
                             DevicePageHost&)
{
    CloudAddResult out;
    if (!reply.parsed)
        return out;
    out.parsed = true;
    int err = 0;
    std::string ip, p2pServer, relays;
    for (const CloudReplyItem& item : reply.items) {
        if (item.kind == CloudReplyItem::kErr) {
            err = XmlNumber(item.text.c_str());
        } else if (item.kind == CloudReplyItem::kIp) {
            ip = item.text;
        } else if (item.kind == CloudReplyItem::kP2pServer) {
            p2pServer = item.text;
        } else if (item.kind == CloudReplyItem::kRelayList) {
            relays = item.text;
        } else if (item.kind == CloudReplyItem::kDevice) {
            CloudDevice c = item.device;
            DEV_INFO& d = c.dev;
            if (c.hasP2pServer)
                p2pServer = c.p2pServer;
            if (d.IPAddr[0] == '\0')
                continue;
            if (const DEV_INFO* listed = ListedWithSerial(d.DevSN)) {
                out.listed.push_back(listed->DevName);
                continue;
            }
            // The cloud's id is what the relay knows the device by: it cannot
            // be made another, and no two devices share one.
            if (DeviceRegistry::Shared().HasDevId(d.DevId)) {
                WriteLog(3, "CSettingDevInfoDlg::AddP2PDevice(): %s is another device's id, not added.", d.DevId);
                continue;
            }
            d.nPltDev = 1;
            d.UseP2P = 1;
            d.VisitMod = 3;
            if (ip == d.IPAddr) {
                // Same public address as this PC: the device is on its LAN.
                if (c.local.ip.empty()) {
                    WriteLog(3, "CSettingDevInfoDlg::AddP2PDevice(): %s has no LAN address, not added.", d.DevId);
                    continue;
                }
                UseLocalAddr(d, c.local);
            }
            SetCloudPorts(d);
            CopyField(d.Resolution, "cif");
            CopyField(d.DefRes, "cif");
            CopyField(d.LoginName, form.login.c_str());
            CopyField(d.LoginPsw, DevicePasswordOf(form.password).c_str());
            if (d.DevName[0] == '\0')
                CopyField(d.DevName, d.DevId);
            // Neither its name nor its channels filed under another
            // device's file name (the cloud's id cannot be made another).
            if (const DEV_INFO* owner = SharesFiles(d)) {
                WriteLog(3, "CSettingDevInfoDlg::AddP2PDevice(): %s would share %s's files, not added.", d.DevId,
                         owner->DevName);
                out.sharesFiles.emplace_back(d.DevName, DeviceLabel(*owner));
                continue;
            }
            CopyField(d.GroupName, form.group.c_str());
            CopyField(d.p2pSvr, p2pServer.c_str());
            CopyField(d.p2pSvrList, relays.c_str());
            CopyField(d.DevDomainName, form.domain.c_str());
            DeviceAdmin::ChannelSteps steps;
            steps.registered = steps.syncTime = false;
            admin.AddDevChannel(d, steps);
            if (d.DevType == DEV_TYPE_NVR) {
                steps.scheme = false;
                for (int n = 1; n <= d.NVRChannels; ++n) {
                    DEV_INFO ch = d;
                    CopyField(ch.DevName, ChannelName(n).c_str());
                    ch.CurNVRChannel = n;
                    ch.Online = ChannelOnline(c.channelState, n);
                    if (InList(ch))
                        continue;
                    admin.AddDevChannel(ch, steps);
                }
            }
            ++out.added;
        }
        if (err != 0) {
            out.refused = true;
            break;
        }
    }
    return out;
}

CloudDevAdd::CloudDevAdd(DevicePageHost& host)
    : lookup_(host.CloudLookupFunction()),
      window_(std::make_unique<platform::MessageWindow>([this](UINT msg, WPARAM, platform::Payload& p) -> LRESULT {
          if (msg != WM_CLOUD_LOOKUP_DONE)
              return 0;
          LookupDone* r = p.Get<LookupDone>();
          Done done = std::move(done_);
          done_ = nullptr;
          if (r && done)
              done(r->result, r->reply);
          return 0;
      }))
{
}

CloudDevAdd::~CloudDevAdd()
{
    // The exchange ends within its time-outs; a worker past the bound ends by
    // itself and its answer is dropped with the window.
    if (worker_)
        worker_->WaitFinished(500);
}

bool CloudDevAdd::Busy() const { return worker_ && !worker_->Finished(); }

bool CloudDevAdd::Start(const std::string& host, const std::string& devId, Done done)
{
    if (Busy() || !lookup_)
        return false;
    worker_.reset();
    done_ = std::move(done);
    auto lookup = lookup_;
    const platform::HWND hwnd = window_->Hwnd();
    // The account server's port, as for the login (80 unless configured).
    const int port = GetCloudServers().accountPort;
    worker_ = std::make_unique<platform::WorkerThread>([lookup, hwnd, host, devId, port] {
        // The exchange and the reading of the reply both stay off the UI
        // thread; the page only applies what was read.
        LookupDone r;
        std::string reply;
        r.result = lookup(host, port, devId, reply);
        if (r.result == 0)
            r.reply = ReadCloudLookup(reply);
        PostMessage(hwnd, WM_CLOUD_LOOKUP_DONE, 0, platform::Payload::Make(std::move(r)));
    });
    return true;
}
