// devsim: a simulated device on one address. Usage:
//   devsim [--config <file>] [--type camera|nvr|dvs|decoder|mdecoder]
//          [--bind <address>] [--port <n>] [--lifetime <seconds>] [--<setting> <value> ...]
// Prints "devsim <address>:<port>" once it listens, then "video <address>:<port>"
// when it serves live video (cameras, and recorders and video servers with
// channels; --video 0 turns it off), and ends after its lifetime, or on
// SIGINT/SIGTERM.
#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "DiscoveryResponder.h"
#include "SimCamera.h"
#include "SimVideoServer.h"

namespace {
volatile std::sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }
}  // namespace

int main(int argc, char** argv) {
  DevSimSettings settings;
  std::string error;
  std::vector<std::string> args(argv + 1, argv + argc);
  if (!ParseDevSimArgs(settings, args, error) || !FinishDevSimSettings(settings, error)) {
    std::fprintf(stderr, "devsim: %s\n", error.c_str());
    return 2;
  }
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  // The video channels: their state is shared by the device's protocol side
  // (which moves and sets them) and its video side (which draws them).
  std::vector<std::shared_ptr<SimCamera>> cameras;
  for (int ch = 1; ch <= SimVideoChannelCount(settings); ++ch)
    cameras.push_back(std::make_shared<SimCamera>(settings.serial, ch));

  std::unique_ptr<SimVideoServer> video;
  if (settings.video && !cameras.empty()) {
    video = std::make_unique<SimVideoServer>(settings, cameras);
    if (!video->Start(error)) {
      std::fprintf(stderr, "devsim: %s\n", error.c_str());
      return 1;
    }
    settings.videoPort = video->Port();  // what discovery reports, also when a free port was taken
  }

  DiscoveryResponder responder(settings);
  if (!responder.Start(error)) {
    std::fprintf(stderr, "devsim: %s\n", error.c_str());
    return 1;
  }

  std::printf("devsim %s:%u\n", settings.bind.c_str(), static_cast<unsigned>(responder.Port()));
  if (video) std::printf("video %s:%u\n", settings.bind.c_str(), static_cast<unsigned>(video->Port()));
  std::fflush(stdout);
  while (!g_stop && !responder.WaitEnded(200)) {
  }
  if (video) video->Stop();
  responder.Stop();
  return 0;
}
