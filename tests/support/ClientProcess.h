// Runs the real client and simulated devices as processes of their own, for
// end-to-end tests on loopback:
// - TempFolder: a folder of the test's own, removed at its end (kept when
//   QJ_E2E_KEEP is set, to look at the logs after a failure);
// - Process: one program in a process group of its own, its standard output
//   and error in a file; Stop ends the whole group (the client's watchdog
//   with it), so nothing is left running or restarted;
// - SimDevice: build/bin/devsim on the given address, its ports taken free
//   and read from what it prints;
// - ClientNode: build/bin/IPCClient with its own program folder
//   (IPCCLIENT_APP_DIR), prepared files (the user file with a saved
//   password and automatic login, so it logs in unattended; devices,
//   forwarding service, platform servers, node address, language), the
//   offscreen platform and its network probes confined to loopback;
// - LogWatch: waits for a text in a growing file (the client's log), from a
//   mark on, so that a restarted client is judged by its own lines.
// Addresses: each test program keeps a 127.0.N.x block of its own (N unused
// by any other test: grep the tests for 127.0.N. before taking one); ports
// are taken free.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace e2e {

using namespace std::chrono_literals;

class TempFolder {
 public:
  explicit TempFolder(const std::string& tag);
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::string& Path() const { return path_; }
  std::string Sub(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// The folder of the built programs (IPCClient, devsim).
std::string ProgramDir();
// A port no one listens on at the address now (bound once and let go).
int FreePort(const std::string& address);
// A user password as the client stores it: MD5, upper-case hex.
std::string PasswordDigest(const std::string& password);
bool WriteTextFile(const std::string& path, const std::string& text);
// Adds to the end (a devsim control file takes appended lines).
bool AppendTextFile(const std::string& path, const std::string& text);
std::string ReadTextFile(const std::string& path);
// The last lines of a file, for a failure message.
std::string TailOf(const std::string& path, int lines = 40);
// Polls pred every 50 ms until it holds or the limit passes.
bool WaitUntil(const std::function<bool()>& pred, std::chrono::milliseconds limit);

class Process {
 public:
  Process() = default;
  ~Process() { Stop(); }
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  // argv[0] is a path or a program found on PATH; env entries ("NAME=value") replace or add to this
  // process's environment; "NAME=" alone removes NAME.
  bool Start(const std::vector<std::string>& argv, const std::vector<std::string>& env,
             const std::string& outputFile);
  // SIGTERM to the group, SIGKILL after the grace time; returns when every
  // process of the group is gone.
  void Stop(std::chrono::milliseconds grace = 3000ms);
  // SIGKILL to the group at once; returns when every process of it is gone.
  void Kill();
  bool Running();
  // Its exit status once it ended on its own (Running() said false), else -1.
  int ExitStatus() const { return status_; }
  pid_t Pid() const { return pid_; }
  const std::string& OutputFile() const { return output_; }

 private:
  bool Reap();  // true when it has ended (status kept)

  pid_t pid_ = -1;
  bool reaped_ = true;
  int status_ = -1;
  std::string output_;
};

// Runs a program to its end (its output into `outputFile`); its exit
// status, or -1 when it could not start or outlived `limit` (then killed).
int RunToEnd(const std::vector<std::string>& argv, const std::vector<std::string>& env,
             const std::string& outputFile, std::chrono::milliseconds limit);

class LogWatch {
 public:
  LogWatch() = default;
  explicit LogWatch(std::string path) : path_(std::move(path)) {}
  void SetPath(std::string path) { path_ = std::move(path); }
  // From now on only later text counts.
  void Mark();
  // The text written since the mark.
  std::string Text() const;
  bool Has(const std::string& needle) const { return Text().find(needle) != std::string::npos; }
  bool WaitFor(const std::string& needle, std::chrono::milliseconds limit) const;
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
  std::size_t mark_ = 0;
};

class SimDevice {
 public:
  // type: camera, nvr, dvs, ...; extra: further devsim arguments. The
  // password goes into a config file of the folder, as devsim wants it.
  bool Start(const std::string& folder, const std::string& type, const std::string& address,
             const std::string& password, const std::vector<std::string>& extra = {});
  void Stop() { proc_.Stop(); }
  const std::string& Address() const { return address_; }
  int PtzPort() const { return ptzPort_; }
  int VideoPort() const { return videoPort_; }
  Process& Proc() { return proc_; }

 private:
  Process proc_;
  std::string address_;
  int ptzPort_ = 0;
  int videoPort_ = 0;
};

class ClientNode {
 public:
  // folder: the program folder (made when missing).
  explicit ClientNode(std::string folder);
  ~ClientNode() { Stop(); }

  // The files of the program folder; written by Start, kept between starts.
  void SetAdmin(const std::string& password) { adminPassword_ = password; }
  void SetNodeAddress(const std::string& mac) { nodeAddress_ = mac; }
  void SetLanguage(const std::string& language) { language_ = language; }
  void AddCamera(const std::string& name, const SimDevice& dev, const std::string& password);
  // A recorder and its channels, as the client keeps them (Name, Name-1, ...).
  void AddRecorder(const std::string& name, const SimDevice& dev, int channels, const std::string& password);
  // A video server as the device form keeps it: five records Name-Stream1 .. Name-Stream5.
  void AddVideoServer(const std::string& name, const SimDevice& dev, const std::string& password);
  // The forwarding service, started by the client after its login.
  void ServeParents(const std::string& address, int port, int channelUsers = 16, int users = 8);
  void AddPlatformServer(const std::string& name, const std::string& address, int port, const std::string& user,
                         const std::string& password);
  // A pane of the main screen's grid opened at start (as kept at the last
  // exit); layout: the grid's pane count; deviceId: a recorder channel's
  // recorder (empty: the device's own name).
  void OpenAtStart(const std::string& deviceName, int pane = 0, int layout = 4, const std::string& deviceId = "");
  // A record scheme (switched off: it records nothing by itself) whose
  // storage path holds the named devices' recordings.
  void AddRecordScheme(const std::string& name, const std::string& storagePath,
                       const std::vector<std::string>& deviceNames);

  // probeTargets: where its LAN search and pings may go (QJ_LANSEARCH_TARGETS).
  bool Start(const std::string& probeTargets, const std::vector<std::string>& env = {});
  void Stop(std::chrono::milliseconds grace = 3000ms) { proc_.Stop(grace); }
  // Ended at once (SIGKILL), as by a crash or a power cut: nothing is closed.
  void Kill() { proc_.Kill(); }
  bool Running() { return proc_.Running(); }
  pid_t Pid() const { return proc_.Pid(); }

  const std::string& Folder() const { return folder_; }
  // The client's log, marked at each start.
  LogWatch& Log() { return log_; }
  // Its standard output and error (the components' own lines go there).
  LogWatch& Output() { return output_; }
  // Both tails, for a failure message.
  std::string Describe();

 private:
  void WriteFiles();

  std::string folder_;
  std::string adminPassword_ = "admin";
  std::string nodeAddress_;
  std::string language_ = "English";
  std::string devices_;
  std::string forward_;
  std::string platforms_;
  std::string recover_;
  std::string schemes_;
  Process proc_;
  LogWatch log_;
  LogWatch output_;
};

}  // namespace e2e
