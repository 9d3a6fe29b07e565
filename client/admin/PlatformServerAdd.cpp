#include "admin/PlatformServerAdd.h"

#include <utility>

#include "platform/MessageWindow.h"
#include "platform/WinMessages.h"
#include "platform/WorkerThread.h"

namespace {

constexpr UINT WM_PLATFORM_LOGIN_DONE = WM_USER + 1;

// A login's result on its way to the page. Whoever frees it without taking
// the handle (the page gone before it was delivered, or the post refused)
// ends the login.
struct LoginDone {
    PlatformLoginRequest req;
    long handle = 0;
    std::function<void(long)> drop;

    LoginDone() = default;
    LoginDone(LoginDone&& o) noexcept
        : req(std::move(o.req)), handle(std::exchange(o.handle, 0)), drop(std::move(o.drop))
    {
    }
    LoginDone& operator=(LoginDone&&) = delete;
    ~LoginDone()
    {
        if (handle != 0 && drop)
            drop(handle);
    }
};

}  // namespace

PlatformServerAdd::PlatformServerAdd(DevicePageHost& host)
    : calls_(host.PlatformLoginFunctions()),
      window_(std::make_unique<platform::MessageWindow>([this](UINT msg, WPARAM, platform::Payload& p) -> LRESULT {
          if (msg != WM_PLATFORM_LOGIN_DONE)
              return 0;
          LoginDone* r = p.Get<LoginDone>();
          Done done = std::move(done_);
          done_ = nullptr;
          if (r && done)
              done(r->req, std::exchange(r->handle, 0));
          return 0;
      }))
{
}

PlatformServerAdd::~PlatformServerAdd()
{
    // Never waits for the server: a worker still logging in is left to end by
    // its own deadline, and its answer dies with the window.
    window_.reset();
    worker_.reset();
}

bool PlatformServerAdd::Busy() const { return worker_ && !worker_->Finished(); }

bool PlatformServerAdd::Start(const PlatformLoginRequest& req, Done done)
{
    if (Busy())
        return false;
    worker_.reset();
    done_ = std::move(done);
    const DevicePageHost::PlatformLoginCalls calls = calls_;
    const platform::HWND hwnd = window_->Hwnd();
    worker_ = std::make_unique<platform::WorkerThread>([calls, hwnd, req] {
        LoginDone r;
        r.req = req;
        r.drop = calls.drop;
        r.handle = LoginPlatformServer(req, calls);
        PostMessage(hwnd, WM_PLATFORM_LOGIN_DONE, 0, platform::Payload::Make(std::move(r)));
    });
    return true;
}
