#pragma once
// Starts and stops the test RTSP server (rtsp_test_server.py) for tests and
// benchmarks. The server listens on 127.0.0.1 only and stops by itself after
// its lifetime even when the owner dies without stopping it.

#include <sched.h>
#include <cstdint>
#include <map>
#include <string>
#include <sys/types.h>

namespace testsupport {

class RtspTestServer {
 public:
  struct Options {
    int port = 0;              // 0: a free port chosen by the system
    double lifetimeSec = 300;  // the server ends by itself after this
    int gop = 50;              // key frame interval in frames (25 per second)
    bool audio = true;
    bool forceKeyOnPlay = true;  // false: a new viewer waits for the next key frame
    cpu_set_t* cpus = nullptr;   // when set, the server runs on these CPUs only
    bool countPictures = false;  // keep the counts Pictures() reads
  };

  // The pictures each mount's running stream put out so far, as the server
  // last wrote them (twice a second), with the server's monotonic time of
  // that moment; `at` is 0 when there are none (not counting, or not yet).
  struct PictureCounts {
    double at = 0;
    std::map<std::string, std::uint64_t> pictures;
  };

  RtspTestServer() = default;
  ~RtspTestServer();
  RtspTestServer(const RtspTestServer&) = delete;
  RtspTestServer& operator=(const RtspTestServer&) = delete;

  // Spawns the server and waits until it listens. False (with a reason in
  // Error()) when it did not come up within readyTimeoutMs.
  bool Start(const Options& options, int readyTimeoutMs = 30000);
  bool Start() { return Start(Options{}); }
  // Kills the server by its process id and reaps it. Safe to repeat.
  void Stop();

  bool Running() const { return pid_ > 0; }
  int Port() const { return port_; }
  pid_t Pid() const { return pid_; }
  const std::string& Error() const { return error_; }
  // "rtsp://127.0.0.1:<port>/<mount>", mount e.g. "cif", "d1", "720p".
  std::string Url(const std::string& mount) const;

  static std::string ScriptPath();

  PictureCounts Pictures() const;
  // The counts once `mount` has a running stream in them, waiting at most
  // timeoutMs for it (then the counts as they are).
  PictureCounts PicturesOf(const std::string& mount, int timeoutMs) const;
  // The pictures a second a mount's stream put out between two counts; -1
  // when the counts do not tell (no counts, or the mount not in both).
  static double Rate(const PictureCounts& before, const PictureCounts& after, const std::string& mount);

 private:
  bool StartOnce(const Options& options, int readyTimeoutMs);

  pid_t pid_ = -1;
  int port_ = 0;
  std::string error_;
  std::string statsPath_;  // the server's picture counts, when kept
};

}  // namespace testsupport
