#pragma once
// The device-protocol side of the simulated device: listens on each
// device's address and PTZ port, logs clients in by challenge and response,
// and answers their requests through the device's SimDevice. One thread
// serves every device of the process (one or many addresses).

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "SimDevice.h"

// µ-law bytes of the 1 kHz test tone, continuing from phase (in samples).
std::string SimToneMuLaw(std::size_t count, std::size_t& phase);

class SimControlServer {
 public:
  explicit SimControlServer(std::vector<std::shared_ptr<SimDevice>> devices);
  ~SimControlServer();
  SimControlServer(const SimControlServer&) = delete;
  SimControlServer& operator=(const SimControlServer&) = delete;

  bool Start(std::string& error);
  void Stop();
  // True once the server has ended (stopped or lifetime over) within ms.
  bool WaitEnded(int ms);

  std::size_t Count() const { return devices_.size(); }
  std::uint16_t Port(std::size_t device) const;
  const std::shared_ptr<SimDevice>& Device(std::size_t device) const { return devices_.at(device); }

  // Thread-safe; carried out on the server's thread.
  void RaiseAlarm(std::size_t device, int type, int channel);
  void SetChannels(std::size_t device, int count, const std::string& states = {});
  void Reboot(std::size_t device);
  void DropConnections(std::size_t device);
  // Stores a channel's present view as a preset, as its installer would.
  void StorePreset(std::size_t device, int channel, int preset);
  // Prints each channel's PTZ position ("devsim ptz ADDRESS channel N pan P
  // tilt T zoom Z") on standard error.
  void Report(std::size_t device);
  // One line of the control file ("alarm 14 1", "channels 6", ...); false
  // with a reason when it cannot be understood.
  bool Command(const std::string& line, std::string& error);

 private:
  struct Conn;
  struct Slot;
  using Clock = std::chrono::steady_clock;

  void Run();
  void Post(std::function<void()> fn);
  bool Listen(Slot& s, std::string& error);
  void Accept(std::size_t device);
  void OnReadable(Conn& c);
  void Handle(Conn& c, const devproto::Frame& f);
  void Send(Conn& c, std::uint8_t type, std::uint16_t channel, std::uint32_t seq, std::string_view body);
  void SendRaw(Conn& c, std::string_view bytes);
  void Flush(Conn& c);
  void Close(Conn& c);
  void Timers(Clock::time_point now);
  void PumpDownload(Conn& c);
  void DoReboot(std::size_t device);
  // Any thread: queues a frame for the connection, dropped when it is gone.
  void SendTo(std::uint64_t conn, std::string frame);
  void ReadControlFile();

  const std::vector<std::shared_ptr<SimDevice>> devices_;
  std::vector<std::unique_ptr<Slot>> slots_;
  std::vector<std::unique_ptr<Conn>> conns_;
  std::mutex taskMu_;
  std::deque<std::function<void()>> tasks_;
  int wake_ = -1;
  std::string controlPath_;
  long long controlOffset_ = 0;
  std::uint64_t nextConnId_ = 0;
  Clock::time_point nextControlRead_{};
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> ended_{false};
};
