#pragma once
// The client's end of a stream relayed by a P2P relay: it asks the relays of
// a "p2p://" address in turn for the device and keeps the control connection
// the relay answered on, which carries the PTZ texts sent on the stream to
// the device and brings its answers back through a callback. The stream's
// own RTSP connection is FFmpeg's, made straight to the same relay at the
// session's media path (MediaUrl). Lives for one session of a stream.

#include <atomic>
#include <cstdint>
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

  // Asks each relay of the address in turn until one connects the device,
  // each within what is left of timeoutMs, and starts the control link.
  // False with the reasons of every relay tried.
  bool Open(const p2p::Address& address, int timeoutMs, std::string& reason);
  // The RTSP address of the session's media connection at the relay, with
  // userinfo ("user:password", may be empty) for the device's own login.
  std::string MediaUrl(const std::string& userinfo) const;
  // Which relay carries the stream ("host:port").
  std::string Relay() const { return relay_.host + ":" + std::to_string(relay_.port); }
  // 0 when the text was queued for the device, -1 otherwise. Each text sent
  // waits for one answer: an answer the device sends while none waits is
  // dropped, never passed on.
  int SendPtz(const std::string& text);
  // Ends the control link (any thread) and waits for its thread.
  void Close();

 private:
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
};

}  // namespace streampull
