/*
 * Plays a mouse gesture from a worker thread over its own XCB connection. The thread starts in the
 * constructor and pauses at numbered steps; Go raises a counter under the mutex and wakes it. The
 * outcome comes back through two atomics, and the destructor releases all steps and joins.
 */
#include "HeldDrag.h"

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>

#include "XDisplay.h"

namespace e2e {

namespace {

constexpr xcb_keysym_t kEscapeSym = 0xff1b;

// The key code the server's keyboard map gives Escape (0 when none does).
xcb_keycode_t EscapeKey(xcb_connection_t* c) {
  const xcb_setup_t* setup = xcb_get_setup(c);
  const int count = setup->max_keycode - setup->min_keycode + 1;
  // The map holds one row of `per` symbols for each key code, starting at min_keycode. With a
  // minimum of 8 and 7 symbols per row, a match at index 7 is row 1, key code 9.
  std::unique_ptr<xcb_get_keyboard_mapping_reply_t, void (*)(void*)> map(
      xcb_get_keyboard_mapping_reply(c, xcb_get_keyboard_mapping(c, setup->min_keycode, count), nullptr),
      std::free);
  if (!map) return 0;
  const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map.get());
  const int per = map->keysyms_per_keycode;
  for (int k = 0; k < count; ++k)
    for (int i = 0; i < per; ++i)
      if (syms[k * per + i] == kEscapeSym) return static_cast<xcb_keycode_t>(setup->min_keycode + k);
  return 0;
}

}  // namespace

// thread_ is the last member, so the mutex, counter and flags exist before Run uses them.
HeldDrag::HeldDrag(const XDisplay& display, QPoint from, QPoint to, bool esc)
    : thread_([this, name = display.Name(), from, to, esc] { Run(name, from, to, esc); }) {}

HeldDrag::~HeldDrag() {
  {
    std::lock_guard<std::mutex> lock(m_);
    // Higher than any step, so no wait blocks; the gesture still runs on to the button release
    // before the join returns.
    go_ = 1 << 20;
  }
  cv_.notify_all();
  thread_.join();
}

void HeldDrag::Go() {
  {
    std::lock_guard<std::mutex> lock(m_);
    // A count rather than a flag, so a Go that comes before its wait is not lost.
    ++go_;
  }
  cv_.notify_all();
}

void HeldDrag::WaitGo(int step) {
  std::unique_lock<std::mutex> lock(m_);
  cv_.wait_for(lock, std::chrono::minutes(1), [&] { return go_ >= step; });
}

void HeldDrag::Run(const std::string& display, QPoint from, QPoint to, bool esc) {
  int screenNo = 0;
  std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t*)> c(xcb_connect(display.c_str(), &screenNo),
                                                                   xcb_disconnect);
  // xcb_connect returns a connection object even when it fails, hence the separate error check.
  const xcb_screen_t* screen =
      c && !xcb_connection_has_error(c.get()) ? xcb_setup_roots_iterator(xcb_get_setup(c.get())).data : nullptr;
  const xcb_keycode_t escape = screen && esc ? EscapeKey(c.get()) : 0;
  if (!screen || (esc && !escape)) {
    ended_ = true;
    return;
  }
  bool ok = true;
  // One event, waited for until the server has taken it.
  auto send = [&](std::uint8_t type, std::uint8_t detail, int x = 0, int y = 0) {
    xcb_void_cookie_t ck = xcb_test_fake_input_checked(c.get(), type, detail, XCB_CURRENT_TIME, screen->root,
                                                       static_cast<std::int16_t>(x), static_cast<std::int16_t>(y),
                                                       XCB_NONE);
    if (xcb_generic_error_t* e = xcb_request_check(c.get(), ck)) {
      std::free(e);
      // The gesture goes on after a refused event, so the button release is still sent.
      ok = false;
    }
  };
  auto pause = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
  send(XCB_MOTION_NOTIFY, 0, from.x(), from.y());
  pause(300);
  send(XCB_BUTTON_PRESS, 1);
  pause(200);
  for (int i = 1; i <= 4; ++i) {
    // Multiplying before dividing makes step 4 land exactly on `to`: from 10 to 25 gives 13, 17,
    // 21, 25.
    send(XCB_MOTION_NOTIFY, 0, from.x() + (to.x() - from.x()) * i / 4, from.y() + (to.y() - from.y()) * i / 4);
    pause(100);
  }
  WaitGo(1);
  if (esc) {
    send(XCB_KEY_PRESS, escape);
    pause(60);
    send(XCB_KEY_RELEASE, escape);
    WaitGo(2);
  }
  send(XCB_BUTTON_RELEASE, 1);
  // Stored before ended_, so whoever sees Ended() true reads the final Sent().
  sent_ = ok;
  ended_ = true;
}

}  // namespace e2e
