#pragma once
// The local end of a stream relayed by a P2P relay: it asks the relays of a
// "p2p://" address in turn for the device, then listens on a loopback port of
// its own for the one RTSP connection of the puller's FFmpeg session, and
// carries that connection's bytes to the device in frames (the pump), along
// with the PTZ texts sent on the stream; the device's answers come back
// through a callback. Lives for one session of a stream.

#include <atomic>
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
  P2pBridge(const std::atomic<bool>& stop, AnswerFn onAnswer);
  ~P2pBridge();
  P2pBridge(const P2pBridge&) = delete;
  P2pBridge& operator=(const P2pBridge&) = delete;

  // Asks each relay of the address in turn until one connects the device,
  // each within what is left of timeoutMs; then listens and starts carrying.
  // False with the reasons of every relay tried.
  bool Open(const p2p::Address& address, int timeoutMs, int idleMs, std::string& reason);
  // The loopback port FFmpeg connects to.
  int LocalPort() const { return localPort_; }
  // Which relay carries the stream ("host:port").
  const std::string& Relay() const { return relay_; }
  // 0 when the text was queued for the device, -1 otherwise.
  int SendPtz(const std::string& text);
  // Ends the carrying (any thread) and waits for its thread.
  void Close();

 private:
  void Carry(int relayFd, std::string leftover, int timeoutMs, int idleMs);

  const std::atomic<bool>& stop_;
  const AnswerFn onAnswer_;
  std::atomic<bool> closing_{false};
  int listenFd_ = -1;
  int localPort_ = 0;
  std::string relay_;
  std::thread thread_;
  std::mutex mutex_;
  std::shared_ptr<p2p::Pump> pump_;  // once FFmpeg connected
};

}  // namespace streampull
