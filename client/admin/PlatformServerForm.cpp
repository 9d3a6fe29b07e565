// The device form's platform servers: add through the platform library's
// login and device list, delete with its logout, and the server file.
#include <arpa/inet.h>
#include <netdb.h>

#include <cstring>

#include "admin/DevPageStrings.h"
#include "admin/DeviceAdmin.h"
#include "admin/DevicePageHost.h"
#include "app/ConfigDocument.h"
#include "app/Log.h"
#include "app/StrFunc.h"

using namespace devpage;

namespace {

// Also the fallback when a loaded document has no root element; the servers become children of
// VssList.
const char kDefaultVssText[] = "<?xml version=\"1.0\" encoding=\"GB2312\" ?>\n<VssList />\n";

// The dotted address of a host text; empty when it cannot be resolved.
std::string ResolveHost(const std::string& host)
{
    // A dotted IPv4 text is returned as it is, without a name lookup.
    in_addr a{};
    if (inet_pton(AF_INET, host.c_str(), &a) == 1)
        return host;
    // AF_INET limits the answers to IPv4, which the cast to sockaddr_in below relies on; the first
    // answer is used.
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* res = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &res) != 0 || !res)
        return {};
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(res->ai_addr)->sin_addr, text, sizeof text);
    freeaddrinfo(res);
    return text;
}

}  // namespace

// Fills the request and refuses a clash before any network step. A server clashes when both
// address and port match, or when the name alone matches: the same address on another port is
// allowed under another name.
UINT CheckPlatformServer(const DevForm& f, PlatformLoginRequest& req)
{
    req.form = f;
    // 32 hex digits and the terminator; the digest, not the typed password, goes to the login and
    // into the server file.
    char digest[33] = {};
    Md5HexUpper(f.password.c_str(), digest);
    req.digest = digest;
    req.port = FormNumber(f.videoPort);
    for (const VSS_INFO& s : g_lstVssInfo)
        if ((f.address == s.IPAddr && s.nPort == req.port) || f.name == s.DevName)
            return kStrDevExists;
    return 0;
}

// Resolves and logs in, both of which may block. It uses only its arguments and not g_lstVssInfo,
// so it can run on a worker; 0 means failure.
long LoginPlatformServer(const PlatformLoginRequest& req, const DevicePageHost::PlatformLoginCalls& calls)
{
    const std::string host = ResolveHost(req.form.address.substr(0, 259));
    if (host.empty() || !calls.login)
        return 0;
    const long h = calls.login(host, req.port, req.form.login, req.digest);
    if (h == 0)
        WriteLog(3, "CSettingDevInfoDlg::OnBnClickedBtnDevAdd(): login to the platform server %s:%d failed.",
                 host.c_str(), req.port);
    return h;
}

// Takes over the handle h: it ends up in the new list entry, or is logged out on each refusal.
UINT FinishPlatformServer(const PlatformLoginRequest& req, long h, DevicePageHost& vx)
{
    if (h == 0)
        return kStrPlatformLoginFailed;
    const DevForm& f = req.form;
    // Added meanwhile by another way (the start-up login): keep that one.
    for (const VSS_INFO& s : g_lstVssInfo)
        if ((f.address == s.IPAddr && s.nPort == req.port) || f.name == s.DevName) {
            vx.PlatformLogout(h);
            return kStrDevExists;
        }
    if (vx.PlatformInviteDeviceList(h) != 1) {
        // Without its device list the server is not kept: its login ends.
        vx.PlatformLogout(h);
        WriteLog(3, "CSettingDevInfoDlg::OnBnClickedBtnDevAdd(): the platform server %s:%d sent no device list.",
                 f.address.c_str(), req.port);
        return kStrPlatformLoginFailed;
    }
    VSS_INFO v{};
    v.hLogin = static_cast<std::uintptr_t>(h);
    CopyField(v.DevName, f.name.c_str());
    CopyField(v.IPAddr, f.address.c_str());
    v.nPort = req.port;
    CopyField(v.LoginName, f.login.c_str());
    CopyField(v.Password, req.digest.c_str());
    g_lstVssInfo.push_back(v);
    SaveVssInfo();
    return 0;
}

// Runs check, login and finish in one go on the calling thread, which therefore waits for the
// network.
UINT AddPlatformServer(const DevForm& f, DevicePageHost& vx)
{
    PlatformLoginRequest req;
    if (const UINT r = CheckPlatformServer(f, req))
        return r;
    return FinishPlatformServer(req, LoginPlatformServer(req, vx.PlatformLoginFunctions()), vx);
}

// Name, address and port must all match one entry; otherwise nothing changes and the 0 returned
// makes ShowMsg stay silent.
UINT DeletePlatformServer(const DevForm& f, DevicePageHost& host)
{
    const int port = FormNumber(f.videoPort);
    auto it = g_lstVssInfo.begin();
    while (it != g_lstVssInfo.end() &&
           !(f.name == it->DevName && f.address == it->IPAddr && it->nPort == port))
        ++it;
    if (it == g_lstVssInfo.end())
        return 0;
    // The handle and the device list are reached through the entry, so both are released before
    // erase makes the iterator invalid.
    host.PlatformLogout(static_cast<long>(it->hLogin));
    delete it->pDevList;
    g_lstVssInfo.erase(it);
    host.RebuildAllDevTrees();
    // Its entry and items leave the list this node's parents read.
    host.NotifyUpdateDeviceList();
    SaveVssInfo();
    return kStrDevRemoved;
}

// Rewrites the whole list from g_lstVssInfo, so callers change the list first and save afterwards.
// The login handle is not written.
int SaveVssInfo()
{
    const std::string path = ConfigFilePath("VssInfo.xml");
    TiXmlDocument doc;
    // A missing file is written from the default document.
    if (!LoadConfigForSave(doc, path, kDefaultVssText))
        return 0;
    TiXmlElement* root = doc.RootElement();
    if (!root) {
        doc.Clear();
        doc.Parse(kDefaultVssText);
        root = doc.RootElement();
    }
    if (!root)
        return 0;
    // Clear removes the child nodes and keeps the root's own attributes.
    root->Clear();
    for (const VSS_INFO& s : g_lstVssInfo) {
        TiXmlElement e("Qj2Node");
        e.SetAttribute("DevName", s.DevName);
        e.SetAttribute("IPAddr", s.IPAddr);
        e.SetAttribute("LoginName", s.LoginName);
        e.SetAttribute("Password", s.Password);
        e.SetAttribute("nPort", s.nPort);
        // TinyXML inserts a copy, so the local element may go out of scope.
        root->InsertEndChild(e);
    }
    SaveConfigDocument(doc, path);
    return 0;
}
