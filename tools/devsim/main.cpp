// devsim: a simulated device on one address. Usage:
//   devsim [--config <file>] [--type camera|nvr|dvs|decoder|mdecoder]
//          [--bind <address>] [--port <n>] [--lifetime <seconds>] [--<setting> <value> ...]
// Prints "devsim <address>:<port>" once it listens and ends after its
// lifetime, or on SIGINT/SIGTERM.
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "DiscoveryResponder.h"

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
  DiscoveryResponder responder(settings);
  if (!responder.Start(error)) {
    std::fprintf(stderr, "devsim: %s\n", error.c_str());
    return 1;
  }
  std::printf("devsim %s:%u\n", settings.bind.c_str(), static_cast<unsigned>(responder.Port()));
  std::fflush(stdout);
  while (!g_stop && !responder.WaitEnded(200)) {
  }
  responder.Stop();
  return 0;
}
