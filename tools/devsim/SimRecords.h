#pragma once
// A simulated device's recordings on the device protocol (version 2): the
// record search and day map messages, replays, record file downloads and
// exports. Requests arrive on the control server's thread; each replay,
// download and export runs on a thread of its own and hands its frames to
// `send`, which queues them for the connection (it may be gone by then).
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "SimDevice.h"
#include "SimHistory.h"
#include "components/devctrl/DevProto.h"

class SimRecords {
 public:
  using SendFn = std::function<void(std::uint64_t conn, std::string frame)>;
  SimRecords(std::shared_ptr<SimDevice> device, SendFn send);
  ~SimRecords();
  SimRecords(const SimRecords&) = delete;
  SimRecords& operator=(const SimRecords&) = delete;

  // The protocol version the device names in its greeting.
  int Protocol() const;
  const SimHistory& History() const { return history_; }
  // The device's clock as local seconds.
  long long Now() const;

  // Messages 1021 and 3001 of a connection. False: not one of them (or a
  // version 1 device), the device answers as before. answer empty: the
  // answer is not sent now (never, or late: the switches).
  bool Message(std::uint64_t conn, std::uint32_t seq, int code, const std::string& xml, int& result,
               std::optional<std::string>& answer);
  // A frame of a logged-in connection; false when it is none of this part's.
  bool Handle(std::uint64_t conn, const devproto::Frame& f);
  // The connection closed: its replay and transfers end.
  void Closed(std::uint64_t conn);

 private:
  struct Replay;
  struct Job;
  struct PerConn {
    std::shared_ptr<Replay> replay;
    std::shared_ptr<Job> download;
    std::shared_ptr<Job> exporting;
  };
  // The answer of a healthy device to message 1021 or 3001.
  void Answer(int code, const std::string& xml, int& result, std::optional<std::string>& answer);
  void Reply(std::uint64_t conn, std::uint8_t type, std::uint16_t channel, std::uint32_t seq, const std::string& body);
  void StartReplay(std::uint64_t conn, const devproto::Frame& f, const devproto::Element& e);
  void ControlReplay(std::uint64_t conn, const devproto::Frame& f, const devproto::Element& e);
  bool StartDownload(std::uint64_t conn, const devproto::Frame& f, const devproto::Element& e);
  void StartExport(std::uint64_t conn, const devproto::Frame& f, const devproto::Element& e);
  void RunReplay(std::shared_ptr<Replay> r);
  void RunDownload(std::shared_ptr<Job> j, devproto::RecordFileInfo file);
  void RunExport(std::shared_ptr<Job> j, long long from, long long to);
  void SendFile(const std::shared_ptr<Job>& j, const std::string& data);
  static void Stop(std::shared_ptr<Replay>& r);
  static void Stop(std::shared_ptr<Job>& j);
  bool Transferring(const PerConn& p) const;
  int Channels() const;

  const std::shared_ptr<SimDevice> device_;
  const SendFn send_;
  const SimHistory history_;
  std::map<std::uint64_t, PerConn> conns_;
  std::vector<std::thread> late_;  // answers of the "search-late" switch
};
