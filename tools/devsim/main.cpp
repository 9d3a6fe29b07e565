// devsim: a simulated device (or many) on loopback addresses. See Usage.
#include <arpa/inet.h>
#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "DiscoveryResponder.h"
#include "SimCamera.h"
#include "SimControlServer.h"
#include "SimCloudRegistration.h"
#include "SimP2pLink.h"
#include "SimVideoServer.h"

namespace {

// The handler does nothing but set this flag; the main loop tests it between waits, so all the
// stopping and printing runs on the main thread, where locks and stdio may be used.
volatile std::sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }

// A raw string is printed exactly as it stands, so the line breaks and indentation here are those
// of the help output.
constexpr char kUsage[] = R"(Usage: devsim [--config <file>] [--<setting> <value> ...]

A simulated camera, recorder (nvr), video server (dvs), decoder or
multi-channel decoder (mdecoder). It answers LAN search on --bind:--port and
speaks the device protocol on --bind:--ptzport. The password is read from the
--config file only ("password = ..."), never from the command line.

Settings (also "key = value" lines of the config file):
  --type camera|nvr|dvs|decoder|mdecoder   --channels N (recorder / video server)
  --bind ADDRESS       first loopback address (127.0.0.2)
  --devices N          serve N devices on consecutive addresses from --bind
  --ptzport N          device-protocol port (0: any free port); 8091 by default,
                       a recorder's video port + 1 for a recorder
  --videoport N        live video (RTSP) port, 554 by default (0: any free port)
  --video 0|1          serve live video (1, the default; a single device only)
  --lifetime S         end by itself after S seconds (60); 0: run until stopped
  --talk echo|tone     talk: send the received audio back, or a 1 kHz tone
  --alarm-every S      a motion alarm (type 14) on channel 1 every S seconds
  --reboot-seconds S   how long a reboot keeps the device away (3)
  --p2p-relay HOST:PORT[,HOST:PORT...]
                       register with these P2P relays (tools/p2prelay) by --p2p-devid;
                       the live video and PTZ texts are then reached through them too
                       (PTZ only for a session that proved the device's login)
  --p2p-devid ID       the device id it registers by (letters, digits, '.', '_', '-')
  --cloud HOST:PORT    register with the simulated cloud's account server (tools/cloudsim) by
                       --cloud-devid: its serial number, address, ports and first P2P relay,
                       proven with its password; again every 30 s
  --cloud-devid ID     its cloud device id (decimal), as the cloud's book names it
  --misbehave none|wrong-password|silent|garbage|oversize|nested|drop-after-login
                       nested: greets with a 64 KiB body nested about 22,000 levels deep;
                       drop-after-login: closes each connection right after its login
  --drop-after S       close each connection S seconds after its login
  --protocol 1|2       device protocol version: 2 (the default) keeps recordings
  --history-days N     days of recordings kept, today included (7)
  --history-fps N      pictures per second of the recordings (10)
  --record-misbehave none|search-silent|search-late|replay-stall|transfer-break|transfer-short
                       record searches never answered, or a second late; replays going quiet after
                       3 s of recording; downloads and exports stopping half way, or ending there
                       as if whole
  --control FILE       a command file; lines appended while running are carried out:
        alarm TYPE [CHANNEL] [DEVICE]      e.g. "alarm 14 1", "alarm 15"
        channels COUNT [STATES] [DEVICE]   recorder channel list, e.g. "channels 6 110111"
        reboot [DEVICE]                    drop off and come back after --reboot-seconds
        drop [DEVICE]                      close the device's connections
        preset N [CHANNEL] [DEVICE]        store the channel's present view as preset N
        report [DEVICE]                    print each channel's PTZ position ("devsim ptz ...")
      DEVICE is the index from 0 when --devices is above 1.
  model, serial, user, status, mac, port, ip, mask, gateway, dns1, dns2, dhcp,
  auth, webport: what LAN search reports.

Live video: a camera serves rtsp://ADDRESS:VIDEOPORT/mpeg4 (main) and /mpeg4cif
(sub); a recorder /mpeg4-N and /mpeg4cif-N for channel N; a video server
/h264-N0 for channel N.

A decoder or mdecoder pulls and decodes (FFmpeg) the RTSP streams of the play
list it is sent (message 5001), walks its steps at their dwell, stops on 5002,
answers its status to 5003 and logs each switch and first picture on standard
error.

Prints "devsim <address>:<port>" for LAN search, "devsim control
<address>:<port>" for each device's protocol port and "devsim video
<address>:<port>" for the live video once they listen; ends after its
lifetime, or on SIGINT/SIGTERM.
)";

std::string AddressPlus(const std::string& first, int n) {
  in_addr a{};
  ::inet_pton(AF_INET, first.c_str(), &a);
  a.s_addr = htonl(ntohl(a.s_addr) + static_cast<unsigned>(n));
  char buf[INET_ADDRSTRLEN];
  ::inet_ntop(AF_INET, &a, buf, sizeof buf);
  return buf;
}

}  // namespace

// Builds the settings and channel states first, then starts the protocol server, the video, the
// LAN search and the two optional registrations, since the later ones need ports the earlier ones
// obtained. Returns 2 when the settings are refused or the P2P link does not start, 1 when a
// needed server cannot start or an option lacks the live video it needs, and 0 after a normal end.
int main(int argc, char** argv) {
  DevSimSettings settings;
  std::string error;
  std::vector<std::string> args(argv + 1, argv + argc);
  // Looked for before any parsing, so help is printed even beside settings that would be refused.
  for (const std::string& a : args)
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
  // FinishDevSimSettings runs only on arguments that parsed; error then holds the message of
  // whichever step failed.
  if (!ParseDevSimArgs(settings, args, error) || !FinishDevSimSettings(settings, error)) {
    std::fprintf(stderr, "devsim: %s\n", error.c_str());
    return 2;
  }
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  if (settings.devices > 1) {
    // Each device needs a listening socket and one per client.
    rlimit r{};
    ::getrlimit(RLIMIT_NOFILE, &r);
    // A process may raise its soft limit up to the hard one without privileges. If that fails, the
    // run goes on with the old limit.
    r.rlim_cur = r.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &r);
  }

  // One state per video channel, shared by the protocol side and the video
  // side: a camera has one, a recorder or video server one per channel, a
  // decoder none.
  std::vector<DevSimSettings> perDevice;
  // Runs parallel to perDevice: cameras[i] holds the channel states of perDevice[i].
  std::vector<std::vector<std::shared_ptr<SimCamera>>> cameras;
  for (int i = 0; i < settings.devices; ++i) {
    DevSimSettings s = settings;
    if (i > 0) {
      s.bind = AddressPlus(settings.bind, i);
      // The copy already carries the first device's finished identity. These fields are emptied
      // before the settings are finished again, so that the first device's values are not simply
      // repeated.
      s.serial.clear();
      s.mac.clear();
      s.ip.clear();
      s.gateway.clear();
      FinishDevSimSettings(s, error);
    }
    std::vector<std::shared_ptr<SimCamera>> cams;
    // Channel numbers start at 1 but the list at 0, so cams[0] is channel 1. This has to follow
    // the finishing above, because each camera is given the device's serial. A device without
    // video channels gets an empty list, which later keeps the video server from being made.
    for (int ch = 1; ch <= SimVideoChannelCount(s); ++ch) cams.push_back(std::make_shared<SimCamera>(s.serial, ch));
    perDevice.push_back(s);
    cameras.push_back(std::move(cams));
  }

  std::vector<std::shared_ptr<SimDevice>> devices;
  for (std::size_t i = 0; i < perDevice.size(); ++i)
    devices.push_back(std::make_shared<SimDevice>(perDevice[i], cameras[i]));
  SimControlServer control(devices);
  if (!control.Start(error)) {
    std::fprintf(stderr, "devsim: %s\n", error.c_str());
    return 1;
  }
  // Live video and LAN search for the single device only; many devices are
  // for load tests of the device protocol.
  std::unique_ptr<SimVideoServer> video;
  if (settings.devices == 1 && settings.video && !cameras[0].empty()) {
    // Takes the same shared camera objects that devices[0] received, not copies of them.
    video = std::make_unique<SimVideoServer>(settings, cameras[0]);
    if (video->Start(error)) {
      settings.videoPort = video->Port();  // what LAN search reports, also when a free port was taken
    } else {
      std::fprintf(stderr, "devsim: %s; serving no video\n", error.c_str());
      // Missing video does not end the program. The null pointer is what the later steps test: no
      // video line is printed, and the P2P and cloud options refuse to run.
      video.reset();
    }
  }
  std::unique_ptr<DiscoveryResponder> responder;
  if (settings.devices == 1) {
    // Built only now because the video port in settings may just have been replaced by the one
    // really taken.
    responder = std::make_unique<DiscoveryResponder>(settings);
    if (!responder->Start(error)) {
      std::fprintf(stderr, "devsim: %s\n", error.c_str());
      return 1;
    }
    std::printf("devsim %s:%u\n", settings.bind.c_str(), static_cast<unsigned>(responder->Port()));
  }
  if (video) std::printf("devsim video %s:%u\n", settings.bind.c_str(), static_cast<unsigned>(video->Port()));
  std::unique_ptr<SimP2pLink> p2pLink;
  if (!settings.p2pDevId.empty()) {
    if (!video) {
      std::fprintf(stderr, "devsim: P2P needs the live video of a single device\n");
      return 1;
    }
    // A video server exists only when there is a single device, so devices[0] is the device whose
    // video port is passed here.
    p2pLink = std::make_unique<SimP2pLink>(devices[0], settings.p2pDevId, settings.bind, video->Port());
    if (!p2pLink->Start(settings.p2pRelays, error)) {
      std::fprintf(stderr, "devsim: %s\n", error.c_str());
      return 2;
    }
  }
  std::unique_ptr<SimCloudRegistration> cloud;
  if (!settings.cloud.empty()) {
    if (!video) {
      std::fprintf(stderr, "devsim: the cloud registration needs the live video of a single device\n");
      return 1;
    }
    CloudRegistration what;
    what.server = settings.cloud;
    what.devId = settings.cloudDevId;
    what.serial = settings.serial;
    what.password = settings.password;
    what.ip = settings.bind;
    // The ports are asked of the running servers instead of the settings, where 0 may stand for
    // any free port.
    what.ptzPort = control.Port(0);
    what.videoPort = video->Port();
    // The first entry of the comma-separated list: "a:1,b:2" gives "a:1". With a single relay find
    // returns npos and substr keeps the whole text.
    what.p2pServer = settings.p2pRelays.substr(0, settings.p2pRelays.find(','));
    cloud = std::make_unique<SimCloudRegistration>(what);
  }
  for (std::size_t i = 0; i < perDevice.size(); ++i)
    std::printf("devsim control %s:%u\n", perDevice[i].bind.c_str(), static_cast<unsigned>(control.Port(i)));
  // Into a pipe or file stdout is fully buffered; without the flush, a script waiting for the
  // address lines would not see them while the program runs.
  std::fflush(stdout);
  if (cloud) cloud->Start();
  // Ends on a signal, or when the control server or the responder reports its end. With several
  // devices there is no responder, hence the null test.
  while (!g_stop && !control.WaitEnded(200) && !(responder && responder->WaitEnded(0))) {
  }
  // The registrations that lead others to this device stop first, then the servers behind them.
  // Each optional part may be null.
  if (cloud) cloud->Stop();
  if (p2pLink) p2pLink->Stop();
  if (video) video->Stop();
  control.Stop();
  if (responder) responder->Stop();
  return 0;
}
