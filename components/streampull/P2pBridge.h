#pragma once
// The client's end of a stream relayed by a P2P relay: it asks the relays of
// a "p2p://" address in turn for the device and keeps the control connection
// the relay answered on, which carries the PTZ texts sent on the stream to
// the device and brings its answers back through a callback. The device
// takes PTZ texts only from a session that proved its user and password
// (the device protocol's login digest over a nonce of the device's): with a
// login given, the bridge proves it first and holds the texts sent meanwhile.
// The stream's
// own RTSP connection is FFmpeg's, made straight to the same relay at the
// session's media path (MediaUrl). Lives for one session of a stream.

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "components/p2p/P2pLink.h"
#include "components/p2p/P2pWire.h"

namespace streampull {

class P2pBridge {
 public:
  using AnswerFn = std::function<void(int result, const std::string& text)>;
  // stop: the stream's own stop flag, looked at during every wait.
  // onEnd: the control connection ended without Close (the relay closed
  // the session, or sent what the protocol does not allow).
  P2pBridge(const std::atomic<bool>& stop, AnswerFn onAnswer, std::function<void()> onEnd = nullptr);
  ~P2pBridge();
  P2pBridge(const P2pBridge&) = delete;
  P2pBridge& operator=(const P2pBridge&) = delete;

  // The device's own user and password (not percent-encoded).
  struct Login {
    std::string user;
    std::string password;
  };
  // Asks each relay of the address in turn until one connects the device,
  // each within what is left of timeoutMs, and starts the control link and,
  // with a user or password given, the device's login on it. False with the
  // reasons of every relay tried.
  bool Open(const p2p::Address& address, int timeoutMs, std::string& reason, const Login& login = {});
  // The RTSP address of the session's media connection at the relay, with
  // userinfo ("user:password", may be empty) for the device's own login.
  std::string MediaUrl(const std::string& userinfo) const;
  // Which relay carries the stream ("host:port").
  std::string Relay() const { return relay_.host + ":" + std::to_string(relay_.port); }
  // 0 when the text was queued for the device (or held until the login is
  // done), -1 otherwise: the device refused the login or did not answer it
  // within kLoginWaitMs, the link ended, or the queue is full. Each text
  // sent waits for one answer: an answer the device sends while none waits
  // is dropped, never passed on.
  int SendPtz(const std::string& text);
  // Ends the control link (any thread) and waits for its thread.
  void Close();

  static constexpr int kLoginWaitMs = 5000;

 private:
  enum class LoginState { kNone, kAsking, kProving, kIn, kRefused };
  void OnControl(std::uint8_t type, const std::string& body);
  void OnLoginAnswer(std::int32_t result, const std::string& text);  // under mutex_
  void Refuse(const char* why);                                       // under mutex_
  const std::atomic<bool>& stop_;
  const AnswerFn onAnswer_;
  const std::function<void()> onEnd_;
  std::atomic<bool> closing_{false};
  p2p::Server relay_;
  std::string session_;
  std::string path_;
  std::thread thread_;
  std::mutex mutex_;
  std::shared_ptr<p2p::Pump> pump_;
  bool TakeWaiting();
  int waiting_ = 0;              // texts sent whose answer has not come (under mutex_)
  std::uint64_t unasked_ = 0;    // answers dropped (control link's thread)
  // The device's login on the session (under mutex_).
  std::string devId_;
  Login login_;
  LoginState loginState_ = LoginState::kNone;
  std::int64_t loginDeadlineMs_ = 0;
  std::deque<std::string> held_;  // texts sent before the login was done
};

}  // namespace streampull
