#pragma once
// A relayed connection's two ends: dialling a relay with a handshake line,
// and the pump between a relayed connection (framed) and a local socket
// (plain bytes: the RTSP connection of FFmpeg or of the device's server).
// Every wait is bounded by a deadline and by a stop flag.

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

#include "components/p2p/P2pWire.h"

namespace p2p {

std::int64_t NowMs();  // steady clock

// Reads one handshake line from fd into line (without its end); bytes after
// it stay in buffer. False on a closed connection, an over-long line, the
// deadline or stop.
bool ReadLine(int fd, std::string& buffer, std::string& line, std::int64_t deadlineMs,
              const std::atomic<bool>& stop);
// Writes all of data before the deadline; false otherwise.
bool WriteAll(int fd, const std::string& data, std::int64_t deadlineMs, const std::atomic<bool>& stop);

// Connects to the relay, sends firstLine and waits for its answer line.
// Returns the connected socket when the answer is "OK" (bytes read after it
// are left in leftover), else -1 with the reason (the relay's own reason
// cut and cleaned, or what failed). With session given, the answer must be
// "OK SESSION" and the session is put there.
int Dial(const Server& server, const std::string& firstLine, std::int64_t deadlineMs,
         const std::atomic<bool>& stop, std::string& reason, std::string& leftover,
         std::string* session = nullptr);

class Pump {
 public:
  // A control frame (not a stream frame) from the relayed side.
  using ControlFn = std::function<void(std::uint8_t type, const std::string& body)>;
  // Takes both sockets (closed on destruction). leftover: relayed bytes read
  // already. A local of -1 makes a control pump: the relayed connection
  // carries control frames only, and a stream frame on it ends the pump.
  Pump(int local, int relay, std::string leftover, ControlFn onControl);
  ~Pump();
  Pump(const Pump&) = delete;
  Pump& operator=(const Pump&) = delete;

  // Queues a control frame for the relayed side (any thread); false when
  // the pump has ended or kMaxQueued frames wait already.
  bool Send(std::uint8_t type, const std::string& body);
  // Carries bytes both ways until a side closes, a frame is malformed,
  // Stop is called, or the relayed side sends nothing for idleMs (0: no
  // such limit). Returns why it ended.
  std::string Run(int idleMs);
  // Ends Run at once (any thread).
  void Stop();

  static constexpr std::size_t kMaxBuffered = 256 * 1024;  // each way
  static constexpr std::size_t kMaxQueued = 32;

 private:
  int local_;
  int relay_;
  int wake_;
  std::string fromRelay_;  // relayed bytes not yet parsed into frames
  ControlFn onControl_;
  std::mutex mutex_;
  std::deque<std::string> queued_;  // control frames, whole
  bool ended_ = false;
  std::atomic<bool> stop_{false};
};

}  // namespace p2p
