// The platform-server add's login on a worker thread. The login waits on the
// network, so it never runs on the UI thread, and the page may close while a
// server keeps it waiting: closing never waits for it, and a login that ends
// after its page has gone is ended again instead of kept by nobody.
#pragma once

#include <functional>
#include <memory>

#include "admin/DeviceAdmin.h"
#include "admin/DevicePageHost.h"

namespace platform {
class MessageWindow;
class WorkerThread;
}  // namespace platform

class PlatformServerAdd {
public:
    // Runs on the UI thread with the request and the login's handle (0
    // failed); the handle is then the caller's.
    using Done = std::function<void(const PlatformLoginRequest& req, long handle)>;
    explicit PlatformServerAdd(DevicePageHost& host);
    ~PlatformServerAdd();
    PlatformServerAdd(const PlatformServerAdd&) = delete;
    PlatformServerAdd& operator=(const PlatformServerAdd&) = delete;

    // Starts one login; false while one still runs.
    bool Start(const PlatformLoginRequest& req, Done done);
    bool Busy() const;

private:
    DevicePageHost::PlatformLoginCalls calls_;
    std::unique_ptr<platform::MessageWindow> window_;
    std::unique_ptr<platform::WorkerThread> worker_;
    Done done_;
};
