// p2prelay: our P2P relay on loopback. See Usage and PROTOCOL.md.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "P2pRelay.h"
#include "components/p2p/P2pLink.h"

namespace {

// The one thing the handler shares with the loop in main. A handler may write a volatile
// sig_atomic_t at any moment, while calls such as printf are not allowed there.
volatile std::sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }

constexpr char kUsage[] = R"(Usage: p2prelay [options]

Our P2P relay (tools/p2prelay/PROTOCOL.md): devices register with it by their
device id and keep that connection; a client asks it for a device's stream,
the relay calls the device, and carries the bytes between the client and the
device's answering connection unchanged.

Options:
  --bind ADDRESS       the address to listen on (127.0.0.1)
  --port N             the port (7100; 0: any free port)
  --lifetime S         end by itself after S seconds (60; at most 86400; 0: run until stopped)

Prints "p2prelay ADDRESS:PORT" once it listens, then a line for each
registration, request and stream; ends after its lifetime, or on
SIGINT/SIGTERM.
)";

// Leaves out alone on failure, so a default survives. An empty text is tested separately because
// strtol accepts it as 0 with *end already zero; "12x" fails on *end, and an overflowing number
// saturates and fails the range test.
bool Number(const char* text, int low, int high, int& out) {
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (!text[0] || *end || v < low || v > high) return false;
  out = static_cast<int>(v);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  p2prelay::RelayOptions options;
  options.port = p2p::kDefaultPort;
  int lifetime = 60;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    // Null for the last argument, which makes an option without a value an error.
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    bool ok = value != nullptr;
    if (ok && a == "--bind") {
      options.bind = value;
    } else if (ok && a == "--port") {
      ok = Number(value, 0, 65535, options.port);
    } else if (ok && a == "--lifetime") {
      ok = Number(value, 0, 86400, lifetime);
    } else {
      ok = false;
    }
    if (!ok) {
      std::fprintf(stderr, "p2prelay: bad option %s (see --help)\n", a.c_str());
      return 2;
    }
    // Steps over the value just used.
    ++i;
  }
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  p2prelay::Relay relay(options);
  std::string error;
  if (!relay.Start(error)) {
    std::fprintf(stderr, "p2prelay: %s\n", error.c_str());
    return 1;
  }
  // Asks the relay for its port, since with --port 0 the option still holds 0.
  std::printf("p2prelay %s:%d\n", options.bind.c_str(), relay.Port());
  // Stdout into a pipe is block buffered, so a program waiting for this line would otherwise not
  // see it.
  std::fflush(stdout);
  const std::int64_t end = p2p::NowMs() + std::int64_t(lifetime) * 1000;
  while (!g_stop && (lifetime == 0 || p2p::NowMs() < end)) relay.Poll(200);
  return 0;
}
