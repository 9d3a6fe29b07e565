// The P2P relay: devices keep a registration connection by their id; a client
// asks for a device, the relay calls the device, which opens a data
// connection for the call; the relay then carries the bytes between the two
// connections unchanged. One thread serves everything (Poll). Every peer is
// bounded: its handshake line, how long it may take, how many registrations,
// calls and streams there are, and how much is buffered for a slow reader.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace p2prelay {

struct RelayOptions {
  std::string bind = "127.0.0.1";
  int port = 0;  // 0: any free port
  int handshakeMs = 5000;       // a connection's first line, a call's answer
  int registrationIdleMs = 30000;  // a registration that sends no PING for this long is dropped
  int streamIdleMs = 30000;     // a relayed stream with no bytes either way for this long is closed
};

class Relay {
 public:
  explicit Relay(RelayOptions options);
  ~Relay();
  Relay(const Relay&) = delete;
  Relay& operator=(const Relay&) = delete;

  bool Start(std::string& error);
  int Port() const { return port_; }
  // Serves what arrived within waitMs.
  void Poll(int waitMs);

  static constexpr std::size_t kMaxConnections = 1024;
  static constexpr std::size_t kMaxRegistrations = 512;
  static constexpr std::size_t kMaxCalls = 256;            // clients waiting for their device
  static constexpr std::size_t kMaxStreamsPerDevice = 8;
  static constexpr std::size_t kMaxBuffered = 256 * 1024;  // for one reader

 private:
  enum class State { Hello, Registered, Calling, Piped };
  struct Conn {
    State state = State::Hello;
    std::string in;   // handshake bytes, or stream bytes not yet passed on
    std::string out;  // bytes for this connection
    std::string devId;
    std::string session;  // a waiting client's call
    int peer = -1;        // the other end of a stream
    std::int64_t deadlineMs = 0;  // of the handshake or the call
    std::int64_t lastMs = 0;      // last bytes or PING
    bool closeAfterOut = false;
  };

  void Accept();
  void Read(int fd);
  void Line(int fd, const std::string& line);
  void Open(int fd, const std::string& devId);
  void Answer(int fd, const std::string& devId, const std::string& session);
  void Refuse(int fd, const std::string& reason);
  void Close(int fd, const std::string& why);
  void Expire();
  std::size_t StreamsOf(const std::string& devId) const;

  RelayOptions options_;
  int listenFd_ = -1;
  int port_ = 0;
  std::map<int, Conn> conns_;
  std::map<std::string, int> registered_;  // DevId -> its registration connection
  std::map<std::string, int> calls_;       // session -> the waiting client
};

}  // namespace p2prelay
