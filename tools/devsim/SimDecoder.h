#pragma once
// The simulated decoder's picture side: it takes a play list (message 5001),
// pulls the RTSP streams its entries name with FFmpeg, decodes them and
// walks the list's steps in order, each for its PlayTime, over and over; 5002
// stops it. What it shows (stream, pictures decoded, when it switched) is
// answered to message 5003 and written to its log, so that a test or a
// person can see the wall working.
//
// Play and Stop only hand the work to the decoder's own thread, so the
// device-protocol thread never waits for a stream.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// Status of a decoder: answered with the XML of StatusXml.
constexpr int kMsgDecoderStatus = 5003;

// Most windows a decoder shows at once (a 16-picture split).
constexpr int kSimDecoderWindows = 16;

struct SimPlayEntry {
  int window = 0;        // 0 the whole screen (PlayIndex 0), else PlayIndex - 1
  std::string url;       // as the list names it (no credentials)
  std::string user;
  std::string password;
  bool overTcp = false;
};

struct SimPlayStep {
  std::string mode;
  int seconds = 30;
  std::vector<SimPlayEntry> entries;
};

// Parses a PlayListConfig; false with a reason for a list the decoder
// refuses (not XML, no camera, a window it does not have, not RTSP).
bool ParseSimPlayList(const std::string& xml, std::vector<SimPlayStep>& steps, std::string& reason);

class SimDecodeWindow;

class SimDecoder {
 public:
  using LogFn = std::function<void(const std::string&)>;
  // name: how the log names the decoder.
  SimDecoder(std::string name, LogFn log);
  ~SimDecoder();
  SimDecoder(const SimDecoder&) = delete;
  SimDecoder& operator=(const SimDecoder&) = delete;

  // 0 taken (the steps start at once), -1 refused with a reason.
  int Play(const std::string& xml, std::string& reason);
  void Stop();
  // <RESPONSE_PARAM Playing Steps Step Switches> with one <Window> per
  // window that shows a stream (Index Url State Frames Width Height
  // SinceMs FirstPictureMs) and the last switches (<Switch AtMs Step Window
  // Url Frames>); times in ms since the decoder started.
  std::string StatusXml() const;

 private:
  struct Switch {
    long long atMs;
    int step;
    int window;
    std::string url;
    std::shared_ptr<const std::atomic<long long>> frames;  // pictures decoded since that switch
  };

  void Run();
  void ShowStep(std::size_t step);
  void StopWindows();
  long long NowMs() const;
  void Log(const std::string& line) const;

  const std::string name_;
  const LogFn log_;
  const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();

  mutable std::mutex mu_;
  std::condition_variable cv_;
  bool stop_ = false;
  std::optional<std::vector<SimPlayStep>> next_;  // a list or an empty one (stop) waiting for the thread
  bool stopAsked_ = false;
  std::vector<SimPlayStep> steps_;
  std::size_t step_ = 0;
  bool playing_ = false;
  int switches_ = 0;
  std::deque<Switch> history_;
  std::vector<std::shared_ptr<SimDecodeWindow>> windows_;  // kSimDecoderWindows, null = blank
  std::thread thread_;
};
