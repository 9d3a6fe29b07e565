#pragma once
// The simulated device's side of the P2P relay (tools/p2prelay/PROTOCOL.md):
// it keeps a registration by its device id with each relay given, and for
// each call opens a data connection that carries its own RTSP server's bytes
// and takes PTZ texts (answered like the device protocol's PTZ requests) once
// the session proved the device's user and password (the device protocol's
// login: a nonce of the device's, its digest keyed with the password).

#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "SimDevice.h"
#include "components/p2p/P2pLink.h"
#include "components/p2p/P2pWire.h"

class SimP2pLink {
 public:
  // relays: "host:port" entries separated by ','. videoHost/videoPort: the
  // device's RTSP server.
  SimP2pLink(std::shared_ptr<SimDevice> device, std::string devId, std::string videoHost, int videoPort);
  ~SimP2pLink();
  SimP2pLink(const SimP2pLink&) = delete;
  SimP2pLink& operator=(const SimP2pLink&) = delete;

  // False with the reason when the relay list does not read.
  bool Start(const std::string& relays, std::string& error);
  void Stop();
  // How many relays hold the device's registration now.
  int Registrations() const { return registered_; }

  static constexpr std::size_t kMaxSessions = 8;
  static constexpr int kPingMs = 10000;
  static constexpr int kPongWaitMs = 30000;

 private:
  struct Session {
    std::thread thread;
    std::shared_ptr<p2p::Pump> pump;  // set once the call is answered
    std::atomic<bool> done{false};
  };
  void Register(p2p::Server relay);
  void Answer(p2p::Server relay, std::string session, Session* self);
  // The login of one relayed session (its pump's thread only).
  struct Login {
    std::string nonce;  // given and not used yet
    bool in = false;
    bool refused = false;  // one try per session
    bool ptzRefusalSaid = false;
  };
  void OnLogin(p2p::Pump& pump, Login& login, const std::string& body);
  void OnPtz(p2p::Pump& pump, Login& login, const std::string& text);
  void Pause(int ms);

  const std::shared_ptr<SimDevice> device_;
  const std::string devId_;
  const std::string videoHost_;
  const int videoPort_;
  std::atomic<bool> stop_{false};
  std::atomic<int> registered_{0};
  std::vector<std::thread> registrations_;
  std::mutex mutex_;
  std::list<Session> sessions_;
};
