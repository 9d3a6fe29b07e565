#pragma once
// The simulated device's live streams: an RTSP server on the device's
// address and video port that serves, for every video channel, a main and a
// sub stream (H.264 with one slice per picture and the parameter sets before
// each key picture, G.711 mu-law tone) at the paths the client asks for. Each
// picture is drawn from the channel's SimCamera: its view, clock and name.
// The server runs on a thread of its own; every viewer gets its own encoder,
// set up from the channel's stream settings when the viewer's session starts.
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "DevSimSettings.h"
#include "SimCamera.h"

struct SimVideoMount {
  std::string path;  // "/mpeg4cif-2"
  int channel;       // index into the server's channels (0 = channel 1)
  int stream;        // 0 main, 1 sub
};

// The paths a device of `type` serves for `channelCount` channels: a camera
// "/mpeg4" and "/mpeg4cif"; a recorder "/mpeg4-N" and "/mpeg4cif-N" per
// channel; a video server "/h264-N0" per channel. Recorders and video
// servers also answer the channel-less names ("/mpeg4", "/mpeg4cif",
// "/h264-", "/h264cif") with channel 1. Decoders serve nothing.
std::vector<SimVideoMount> SimVideoMounts(const std::string& type, int channelCount);

// How many video channels a device of this type has.
int SimVideoChannelCount(const DevSimSettings& settings);

struct SimVideoServerImpl;

class SimVideoServer {
 public:
  SimVideoServer(const DevSimSettings& settings, std::vector<std::shared_ptr<SimCamera>> channels);
  ~SimVideoServer();
  SimVideoServer(const SimVideoServer&) = delete;
  SimVideoServer& operator=(const SimVideoServer&) = delete;

  // Listens on the settings' bind address and video port (0: a free port).
  bool Start(std::string& error);
  // Closes every viewer and stops the server thread. Safe to repeat.
  void Stop();
  std::uint16_t Port() const { return port_; }
  const std::vector<SimVideoMount>& Mounts() const { return mounts_; }

 private:
  const std::string bind_;
  const int videoPort_;
  const std::vector<std::shared_ptr<SimCamera>> channels_;
  const std::vector<SimVideoMount> mounts_;
  std::uint16_t port_ = 0;
  std::unique_ptr<SimVideoServerImpl> impl_;
  std::thread thread_;
};
