// Window messages: post from any thread, handled on the UI thread in order.
//
// A "window" is any object that owns a MessageWindow and gives it a handler.
// Handles are ids that are never reused, so a message for a window that has
// gone can never reach another window that happens to live at the same
// address. A message owns its payload; the payload is freed with the message
// when it is delivered, when the window is gone, or when posting fails.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <type_traits>
#include <typeinfo>
#include <utility>

#include "platform/WinTypes.h"

namespace platform {

using HWND = std::uint64_t;  // a window's handle; 0 = none

// The heap payload a message carries (the lParam of the original design).
// Move-only; plain lParam values travel as Payload::Make<LPARAM>(value).
class Payload {
public:
    Payload() = default;
    Payload(Payload&&) noexcept = default;
    Payload& operator=(Payload&&) noexcept = default;
    Payload(const Payload&) = delete;
    Payload& operator=(const Payload&) = delete;

    template <class T>
    static Payload Make(T value)
    {
        Payload p;
        p.holder_ = std::make_unique<Holder<T>>(std::move(value));
        return p;
    }

    // nullptr when empty or holding another type.
    template <class T>
    T* Get() const
    {
        if (!holder_ || holder_->Type() != typeid(T))
            return nullptr;
        return &static_cast<Holder<T>*>(holder_.get())->value;
    }

    explicit operator bool() const { return static_cast<bool>(holder_); }
    void Reset() { holder_.reset(); }

private:
    struct Base {
        virtual ~Base() = default;
        virtual const std::type_info& Type() const = 0;
    };
    template <class T>
    struct Holder final : Base {
        explicit Holder(T v) : value(std::move(v)) {}
        const std::type_info& Type() const override { return typeid(T); }
        T value;
    };
    std::unique_ptr<Base> holder_;
};

class MessageReceiver;

// Created and destroyed on the UI thread. Destroying it drops (and frees)
// the messages still queued for it.
class MessageWindow {
public:
    using Handler = std::function<LRESULT(UINT msg, WPARAM wParam, Payload& payload)>;

    explicit MessageWindow(Handler handler);
    ~MessageWindow();
    MessageWindow(const MessageWindow&) = delete;
    MessageWindow& operator=(const MessageWindow&) = delete;

    HWND Hwnd() const { return hwnd_; }

private:
    friend class MessageReceiver;
    HWND hwnd_ = 0;
    std::shared_ptr<Handler> handler_;  // shared: a window may die inside its own handler
    MessageReceiver* receiver_ = nullptr;
};

}  // namespace platform

// Post from any thread; delivered on the UI thread in the order posted.
// False (and the payload freed) when the window is gone.
bool PostMessage(platform::HWND hwnd, UINT msg, WPARAM wParam = 0, platform::Payload payload = {});

// Synchronous: on the UI thread the handler runs at once; from another
// thread the caller blocks until the UI thread has handled it. 0 when the
// window is gone (or goes before handling it). A worker must never send
// while the UI thread waits for that worker.
LRESULT SendMessage(platform::HWND hwnd, UINT msg, WPARAM wParam = 0, platform::Payload payload = {});

bool IsWindow(platform::HWND hwnd);
