// The login worker of the platform servers in "Config/VssInfo.xml": logs in
// to each off the UI thread and posts WM_VSS_LOGIN_RESULT (6934) to the node
// services' window, a VssLoginMsg as payload. A server that cannot be reached, and one
// lost later (Retry), is tried again after a pause that doubles from 2 s up
// to a minute, until it logs in, is forgotten or the worker stops. A server
// lost soon after its login (before the longest pause went by) is tried
// after twice the pause that came before that login, so one that closes
// after every login is not logged in to every 2 s.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "app/ConfigRecords.h"
#include "platform/MessageWindow.h"
#include "platform/Thread.h"

struct VssServerEntry {
    std::string name;
    std::string address;  // as written in the file (a host name stays one)
    int port = 0;
    std::string user;
    std::string digest;
};

// Payload of WM_VSS_LOGIN_RESULT: a logged-in server (hLogin set), or the
// end of the first pass over the file (passDone).
struct VssLoginMsg {
    VSS_INFO info{};
    bool passDone = false;
};

// The servers of the file; a file that does not load is written as the
// empty default document and gives none.
std::vector<VssServerEntry> LoadVssServers(const std::string& path);

// The dotted address of a host text; empty when it cannot be resolved.
std::string ResolveVssHost(const std::string& host);

class CQj2Login : public CThread {
public:
    using LoginFn = std::function<long(const char* address, int port, const char* user, const char* digest)>;

    CQj2Login(platform::HWND wnd, std::string path, LoginFn login);
    // Tests shorten the pauses.
    CQj2Login(platform::HWND wnd, std::string path, LoginFn login, int firstPauseMs, int longestPauseMs);
    ~CQj2Login() override;

    // A lost server: logged in to again after the first pause, or a longer
    // one when it was lost soon after its login.
    void Retry(const VssServerEntry& server);
    // A server deleted: no more attempts.
    void Forget(const std::string& name, const std::string& address, int port);
    DWORD Run() override;

    static constexpr int kFirstPauseMs = 2000;
    static constexpr int kLongestPauseMs = 60000;

protected:
    void OnStopRequested() override;

private:
    struct Pending {
        VssServerEntry server;
        std::chrono::steady_clock::time_point due;
        int pauseMs;
    };
    // The pause before a server's last login, and when that login was made.
    struct Backoff {
        int pauseMs = 0;
        std::chrono::steady_clock::time_point loggedInAt;
    };
    static std::string KeyOf(const VssServerEntry& s);
    int PauseAfterLoss(const VssServerEntry& s);
    bool TryLogin(const VssServerEntry& s, int pauseMs);

    platform::HWND wnd_;
    std::string path_;
    LoginFn login_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<Pending> pending_;
    std::map<std::string, Backoff> backoff_;
    const int firstPauseMs_ = kFirstPauseMs;
    const int longestPauseMs_ = kLongestPauseMs;
};
