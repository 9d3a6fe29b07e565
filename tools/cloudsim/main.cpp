// cloudsim: a simulated cloud account service on loopback. See Usage.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "CloudBook.h"
#include "CloudSim.h"

namespace {

// Reads the options and the book, starts the simulated service and then drives it from one loop on
// the main thread. Each round lets the service work through Poll, hands it the lines newly
// appended to the control file and flushes the output. A signal handler only raises a flag, which
// the loop tests between rounds, as it does the lifetime. Wrong usage or an unusable book exits
// with 2, a service that does not start with 1, and a normal end with 0.
volatile std::sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }

constexpr char kUsage[] = R"(Usage: cloudsim --book <file> [options]

A simulated cloud account service: the account server (login, device list,
device look-up by id or serial number, device registration), the web server
(renames) and the report server (usage reports) over HTTP, all on one port, and the alarm server (UDP) that tells a
logged-in client of new devices, devices going off and on line and new
addresses. Accounts and devices come from the --book file; its passwords are
never printed.

Options:
  --book FILE          the accounts and devices (at most 1 MiB)
  --bind ADDRESS       account and alarm server (127.0.0.1)
  --web ADDRESS        web server (the --bind address)
  --report ADDRESS     report server (the --bind address)
  --http-port N        the HTTP servers' port (0, the default: any free port)
  --alarm-port N       the alarm server's UDP port (0, the default: any free port)
  --control FILE       a command file; lines appended while running are carried out:
        offline DEVID                  the device went off line (notice and list)
        online DEVID                   it is back
        add DEVID                      a device of the state "later" joins its account
        address DEVID IP PTZ VIDEO     the device moved
  --lifetime S         end by itself after S seconds (at most 86400)

The book, one entry a line ('#' starts a comment):
  salt TEXT            the login key's salt (the client's QJ_CLOUD_SALT)
  p2p SERVER [LIST]    the P2P relay (tools/p2prelay) the devices are reached through,
                       host:port, and further relays (host:port,host:port)
  account NAME PASSWORD
  device ACCOUNT DEVID SERIAL TYPE IP PTZPORT VIDEOPORT STATE USER PASSWORD [NAME]
      TYPE camera, dvs or nvr:CHANNELS; STATE online, offline or later (listed
      after an "add"); USER PASSWORD the device's own login; NAME the rest of
      the line (UTF-8).

A device of the book may register (devsim --cloud): proving itself with its
own password, it gives its address, ports and P2P server, which replace the
book's; a "later" device joins its account, an off-line one comes on line.

Prints "cloudsim http ADDRESS:PORT ROLES" for each HTTP address and "cloudsim
alarm ADDRESS:PORT" once they listen, then a line for each login, notice,
rename and report; ends after its lifetime, or on SIGINT/SIGTERM.
)";

// Reads the whole file as bytes. An empty file counts as read and gives an empty text; false means
// only that it could not be opened.
bool ReadFile(const std::string& path, std::string& text)
{
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return false;
  std::ostringstream all;
  all << in.rdbuf();
  text = all.str();
  return true;
}

// Lines appended to the control file since the last look.
class ControlFile {
 public:
  explicit ControlFile(std::string path) : path_(std::move(path))
  {
    std::string text;
    if (!path_.empty() && ReadFile(path_, text))
      offset_ = text.size();  // what stood there before the start is history
  }
  template <typename F>
  void Take(F&& run)
  {
    if (path_.empty())
      return;
    std::ifstream in(path_, std::ios::binary);
    if (!in)
      return;
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    // A file shorter than the part already read cannot be the same one grown longer, so reading
    // begins again at its start.
    if (size < static_cast<std::streamoff>(offset_))
      offset_ = 0;  // made anew
    in.seekg(static_cast<std::streamoff>(offset_));
    std::string line;
    char c;
    while (in.get(c)) {
      // Counts each byte taken, newlines and dropped characters included, so that the next call
      // seeks to exactly the first unread byte.
      ++offset_;
      if (c == '\n') {
        // A command may arrive in two pieces: "offl" is kept in pending_ by one call, and when
        // "ine 7" and its newline follow, the next call runs "offline 7".
        run(pending_ + line);
        pending_.clear();
        line.clear();
      } else if (line.size() < 256) {
        // Characters of a line beyond 256 are dropped, which bounds the memory one line can take.
        line += c;
      }
    }
    pending_ += line;  // a line still being written
    if (pending_.size() > 256)
      pending_.clear();
  }

 private:
  std::string path_;
  std::size_t offset_ = 0;
  std::string pending_;
};

}  // namespace

int main(int argc, char** argv)
{
  cloudsim::CloudSimOptions options;
  std::string bookPath, control;
  long lifetime = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Tested before the check for a value, since help is the one option that takes none.
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (i + 1 >= argc) {
      std::fprintf(stderr, "cloudsim: %s needs a value (--help)\n", arg.c_str());
      return 2;
    }
    const std::string value = argv[++i];
    int port = 0;
    if (arg == "--book") {
      bookPath = value;
    } else if (arg == "--bind") {
      options.bind = value;
    } else if (arg == "--web") {
      options.web = value;
    } else if (arg == "--report") {
      options.report = value;
    } else if (arg == "--http-port" || arg == "--alarm-port") {
      // "0" is let through without ParsePort and leaves port at 0, the request for any free port.
      if (value != "0" && !cloudsim::ParsePort(value, port)) {
        std::fprintf(stderr, "cloudsim: %s takes 0 to 65535\n", arg.c_str());
        return 2;
      }
      (arg == "--http-port" ? options.httpPort : options.alarmPort) = port;
    } else if (arg == "--control") {
      control = value;
    } else if (arg == "--lifetime") {
      // Text without a leading number gives 0 here and is refused, so a lifetime of 0, no limit,
      // comes only from leaving the option out.
      lifetime = std::strtol(value.c_str(), nullptr, 10);
      if (lifetime < 1 || lifetime > 86400) {
        std::fprintf(stderr, "cloudsim: --lifetime takes 1 to 86400\n");
        return 2;
      }
    } else {
      std::fprintf(stderr, "cloudsim: unknown option %s (--help)\n", arg.c_str());
      return 2;
    }
  }
  if (bookPath.empty()) {
    std::fprintf(stderr, "cloudsim: --book is needed (--help)\n");
    return 2;
  }
  std::string text, error;
  if (!ReadFile(bookPath, text) || text.size() > 1024 * 1024) {
    std::fprintf(stderr, "cloudsim: cannot read %s (or over 1 MiB)\n", bookPath.c_str());
    return 2;
  }
  cloudsim::CloudBook book;
  if (!cloudsim::ReadCloudBook(text, book, error)) {
    std::fprintf(stderr, "cloudsim: %s: %s\n", bookPath.c_str(), error.c_str());
    return 2;
  }
  // Installed before Start, so a stop request during the start is remembered and the loop is not
  // entered.
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  // Without this, writing to a connection the client has closed would end the whole process; now
  // the write just fails.
  std::signal(SIGPIPE, SIG_IGN);

  cloudsim::CloudSim sim(std::move(book), options);
  if (!sim.Start(error)) {
    std::fprintf(stderr, "cloudsim: %s\n", error.c_str());
    return 1;
  }
  ControlFile commands(control);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(lifetime);
  while (!g_stop && (lifetime == 0 || std::chrono::steady_clock::now() < end)) {
    sim.Poll(100);
    commands.Take([&](const std::string& line) { sim.Command(line); });
    // Output to a pipe or file is block buffered, so a reader waiting for the "cloudsim http" line
    // would otherwise see it late.
    std::fflush(stdout);
  }
  return 0;
}
