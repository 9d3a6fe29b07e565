#pragma once
// Delivers a fake's injected events on the UI thread, as the real
// components do: Post() may be called from any thread; the function runs on
// the UI thread in posting order. Create and destroy on the UI thread;
// destroying it drops what is still queued.

#include <functional>

#include "platform/MessageWindow.h"

namespace fakes {

class UiPoster {
 public:
  UiPoster()
      : window_([](UINT, WPARAM, platform::Payload& payload) -> LRESULT {
          if (auto* fn = payload.Get<std::function<void()>>()) (*fn)();
          return 0;
        }) {}

  bool Post(std::function<void()> fn) {
    return PostMessage(window_.Hwnd(), kMessage, 0, platform::Payload::Make(std::move(fn)));
  }

 private:
  static constexpr UINT kMessage = 1024 + 30000;  // private to this window
  platform::MessageWindow window_;
};

}  // namespace fakes
