// The P2P relay: devices keep a registration connection by their id; a client
// asks for a device on a control connection, the relay calls the device,
// which opens a data connection for the call, and answers the client with
// the call's session; the client's RTSP connection (the media connection)
// then names the session in its first request's path. The relay carries the
// media connection's bytes to the device in stream frames and the device's
// stream frames back as plain bytes, and passes PTZ texts and answers
// between the control and the data connection. One thread serves everything
// (Poll). Every peer is bounded: its first line, how long it may take, how
// many registrations, calls and streams there are, and how much is buffered
// for a slow reader.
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
  int mediaWaitMs = 5000;       // from the client's OK to its media connection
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
  enum class State { Hello, Registered, Calling, Control, Device, Media };
  struct Conn {
    State state = State::Hello;
    std::string in;   // bytes not yet handled: lines, or frames not yet whole
    std::string out;  // bytes for this connection
    std::string devId;
    std::string session;          // of a call, or of the stream the connection serves
    std::int64_t deadlineMs = 0;  // of the first line or the call
    std::int64_t lastMs = 0;      // last PING
    bool closeAfterOut = false;
  };
  // A session: the client's control connection, the device's data
  // connection, and the media connection once it came.
  struct Stream {
    std::string devId;
    int control = -1;
    int device = -1;
    int media = -1;
    std::string early;            // the device's stream bytes before the media connection
    std::int64_t mediaDeadlineMs = 0;
    std::int64_t lastMs = 0;      // last bytes of any of the three
    int requestsWaiting = 0;      // requests passed to the device, not answered yet
    std::uint64_t unasked = 0;    // the device's answers that no request waited for
  };

  void Accept();
  void Read(int fd);
  bool Room(const Conn& c) const;  // may the connection be read now
  void Line(int fd, const std::string& line);
  void Open(int fd, const std::string& devId);
  void Answer(int fd, const std::string& devId, const std::string& session);
  void Attach(int fd, std::size_t lineEnd);
  void Frames(int fd);  // of a control or a device's data connection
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
  std::map<std::string, Stream> streams_;  // session -> its connections
};

}  // namespace p2prelay
