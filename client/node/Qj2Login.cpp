/*
 * Reads the list of platform servers from an XML file and logs in to each from a worker thread.
 * Run() takes entries from pending_ as they fall due, tries them with the lock released and puts a
 * failed one back with a longer pause; a success is posted to the window. Retry() queues a server
 * whose login was lost, and backoff_ keeps the last pause so that one that drops quickly waits
 * longer each time. mutex_ guards both containers.
 */
#include "node/Qj2Login.h"

#include <arpa/inet.h>
#include <netdb.h>

#include <algorithm>

#include "app/ConfigDocument.h"
#include "app/Log.h"
#include "platform/WinMessages.h"

namespace {

// Written when the file does not load, padded with NUL bytes to 2,048 bytes
// as the file has always been.
std::string DefaultVssText()
{
    std::string text = "<?xml version=\"1.0\" encoding=\"gb2312\" ?>\n<VssList>\n</VssList>";
    text.resize(2048, '\0');
    return text;
}

}  // namespace

std::vector<VssServerEntry> LoadVssServers(const std::string& path)
{
    std::vector<VssServerEntry> out;
    TiXmlDocument doc;
    const ConfigLoad r = LoadConfigDocument(doc, path);
    if (r != ConfigLoad::Loaded || !doc.RootElement()) {
        // The file is overwritten only for the load results WantsDefault() accepts; after the
        // others it stays as it is. The list comes back empty either way.
        if (WantsDefault(r))
            WriteConfigText(path, DefaultVssText());
        return out;
    }
    for (const TiXmlElement* e = doc.RootElement()->FirstChildElement(); e; e = e->NextSiblingElement()) {
        VssServerEntry s;
        auto attr = [e](const char* name) {
            const char* v = e->Attribute(name);
            // A missing attribute comes back as null, from which a std::string must not be built.
            return std::string(v ? v : "");
        };
        s.name = attr("DevName");
        s.address = attr("IPAddr");
        s.user = attr("LoginName");
        s.digest = attr("Password");
        s.port = XmlNumber(e->Attribute("nPort"));
        out.push_back(std::move(s));
    }
    return out;
}

// A dotted address comes back unchanged without a lookup, a name as its first IPv4 address, and an
// empty string means failure. The lookup can block, so do not call this with mutex_ held.
std::string ResolveVssHost(const std::string& host)
{
    in_addr a{};
    if (inet_pton(AF_INET, host.c_str(), &a) == 1)
        return host;
    addrinfo hints{};
    // Limits the results to IPv4, which is what makes the cast to sockaddr_in below valid.
    hints.ai_family = AF_INET;
    addrinfo* res = nullptr;
    if (host.empty() || getaddrinfo(host.c_str(), nullptr, &hints, &res) != 0 || !res)
        return {};
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(res->ai_addr)->sin_addr, text, sizeof text);
    freeaddrinfo(res);
    return text;
}

CQj2Login::CQj2Login(platform::HWND wnd, std::string path, LoginFn login)
    : wnd_(wnd), path_(std::move(path)), login_(std::move(login))
{
}

CQj2Login::CQj2Login(platform::HWND wnd, std::string path, LoginFn login, int firstPauseMs, int longestPauseMs)
    : wnd_(wnd), path_(std::move(path)), login_(std::move(login)), firstPauseMs_(firstPauseMs),
      longestPauseMs_(longestPauseMs)
{
}

std::string CQj2Login::KeyOf(const VssServerEntry& s)
{
    return s.name + "|" + s.address + "|" + std::to_string(s.port);
}

// Call with mutex_ held, as backoff_ is read. With limits of 1,000 and 60,000 ms, a login lost
// within a minute after a pause of 4,000 waits 8,000, and after 40,000 waits 60,000. A login that
// came at the first try has pause 0, which the clamp lifts to 1,000.
int CQj2Login::PauseAfterLoss(const VssServerEntry& s)
{
    auto it = backoff_.find(KeyOf(s));
    if (it == backoff_.end() ||
        std::chrono::steady_clock::now() - it->second.loggedInAt >= std::chrono::milliseconds(longestPauseMs_))
        return firstPauseMs_;  // it stayed up a while: a fresh loss
    return std::clamp(it->second.pauseMs * 2, firstPauseMs_, longestPauseMs_);
}

// Joined here, while the mutex, the condition variable and the lists the worker uses still exist.
CQj2Login::~CQj2Login() { StopAndJoin(); }

void CQj2Login::OnStopRequested()
{
    std::lock_guard<std::mutex> lock(mutex_);
    cv_.notify_all();
}

void CQj2Login::Retry(const VssServerEntry& server)
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (const Pending& p : pending_)
        if (p.server.name == server.name && p.server.address == server.address && p.server.port == server.port)
            return;
    const int pause = PauseAfterLoss(server);
    pending_.push_back({server, std::chrono::steady_clock::now() + std::chrono::milliseconds(pause), pause});
    cv_.notify_all();
}

void CQj2Login::Forget(const std::string& name, const std::string& address, int port)
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::erase_if(pending_, [&](const Pending& p) {
        return p.server.name == name && p.server.address == address && p.server.port == port;
    });
    backoff_.erase(KeyOf({name, address, port, {}, {}}));
}

bool CQj2Login::TryLogin(const VssServerEntry& s, int pauseMs)
{
    const std::string dotted = ResolveVssHost(s.address);
    if (dotted.empty()) {
        WriteLog(3, "CQj2Login::Run(): the platform server %s does not resolve.", s.address.c_str());
        return false;
    }
    const long h = login_(dotted.c_str(), s.port, s.user.c_str(), s.digest.c_str());
    if (h == 0) {
        WriteLog(3, "CQj2Login::Run(): login to the platform server %s:%d failed.", dotted.c_str(), s.port);
        return false;
    }
    VssLoginMsg m;
    m.info.hLogin = static_cast<std::uintptr_t>(h);
    CopyField(m.info.DevName, s.name.c_str());
    CopyField(m.info.IPAddr, s.address.c_str());
    m.info.nPort = s.port;
    CopyField(m.info.LoginName, s.user.c_str());
    CopyField(m.info.Password, s.digest.c_str());
    {
        // Kept before the window hears of the login: a loss it reports at
        // once finds it.
        std::lock_guard<std::mutex> lock(mutex_);
        // pauseMs is the wait that came before this login; PauseAfterLoss() doubles it if the
        // login does not last.
        backoff_[KeyOf(s)] = {pauseMs, std::chrono::steady_clock::now()};
    }
    PostMessage(wnd_, WM_VSS_LOGIN_RESULT, 0, platform::Payload::Make(m));
    return true;
}

DWORD CQj2Login::Run()
{
    // One start time, already reached, serves all entries, so the first pass goes in file order.
    const auto now = std::chrono::steady_clock::now();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (VssServerEntry& s : LoadVssServers(path_))
            pending_.push_back({std::move(s), now, 0});
    }
    bool passDone = false;
    while (!StopRequested()) {
        std::unique_lock<std::mutex> lock(mutex_);
        auto due = std::find_if(pending_.begin(), pending_.end(),
                                [](const Pending& p) { return p.due <= std::chrono::steady_clock::now(); });
        if (due == pending_.end()) {
            // Sent once, when nothing is due for the first time; with an empty list that is at
            // once.
            if (!passDone) {
                passDone = true;
                VssLoginMsg m;
                m.passDone = true;
                PostMessage(wnd_, WM_VSS_LOGIN_RESULT, 0, platform::Payload::Make(m));
            }
            // Any wake-up goes back to the top and looks again, so a retry queued with an earlier
            // time is not held up by the wait already chosen.
            auto next = std::min_element(pending_.begin(), pending_.end(),
                                         [](const Pending& a, const Pending& b) { return a.due < b.due; });
            if (next == pending_.end())
                cv_.wait(lock, [this] { return StopRequested() || !pending_.empty(); });
            else
                cv_.wait_until(lock, next->due);
            continue;
        }
        // Taken out before the erase, which makes due invalid. The lock is then released so that
        // Retry() and Forget() need not wait for a lookup or login.
        Pending p = *due;
        pending_.erase(due);
        lock.unlock();
        if (TryLogin(p.server, p.pauseMs))
            continue;
        // Not reached: again after a pause that grows.
        p.pauseMs = p.pauseMs == 0 ? firstPauseMs_ : std::min(p.pauseMs * 2, longestPauseMs_);
        // Counted from the end of the attempt, so a slow login does not eat into the pause. With
        // limits of 1,000 and 60,000 ms the pauses run 1,000, 2,000, 4,000 and so on to 32,000,
        // then stay at 60,000.
        p.due = std::chrono::steady_clock::now() + std::chrono::milliseconds(p.pauseMs);
        lock.lock();
        pending_.push_back(std::move(p));
    }
    return 0;
}
