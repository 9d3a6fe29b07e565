// A guard station's long run: the real client on its own X server, with
// simulated recorders, cameras and video servers on loopback, a 64-pane grid,
// schedule recording on a first storage path that is full from the start and
// a second one with room, motion recordings from alarms, a screen tour, a
// device killed and restarted every few minutes and one held stopped for a
// minute. It samples the client all along and prints, per hour, how its
// resident memory, live heap, threads, descriptors, log and alarm log grow,
// and at the end probes every recording with ffprobe. Not a test: it runs for
// as long as it is asked (see docs/benchmarks.md, "The guard station's long
// run").
#include <csignal>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QImage>
#include <QRect>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/ClientProcess.h"
#include "support/SmallFs.h"
#include "support/XDisplay.h"

namespace {

namespace fs = std::filesystem;
using namespace e2e;
using Clock = std::chrono::steady_clock;

constexpr char kUsage[] = R"(Usage: longrun_guard [options]
  --minutes M          how long the station runs (60)
  --out DIR            where the run keeps its folders, samples and recordings
                       (a new folder under /tmp); kept at the end
  --sample-seconds S   time between samples (30)
  --warmup-minutes W   samples left out of the slopes at the start (5)
  --kill-every M       minutes between device kills (10)
  --alarm-every S      seconds between motion alarms, camera after camera (10)
  --tour-button X,Y    where the video toolbar's tour button stands (451,71)
  --grid X,Y,W,H       the 64-pane grid on the screen (236,92,1120,664)
  --recorders N        16-channel recorders on the grid (4)
  --cameras N          cameras, each with motion alarms (8)
  --video-servers N    4-channel video servers (2)
  --settle-seconds S   time the client is given after its first record line,
                       before the screen tour and the samples start (20)
  --heap-sample BYTES  also preload libqj_heapsampler.so, sampling one
                       allocation in about every BYTES with its call stack
                       (0, off); its files land in <out>/heap, and the
                       live blocks it counts (live_blocks_mb) are sampled
Prints sample lines ("SAMPLE ...") as it goes and RESULT lines at the end:
  RESULT <name> ours=<number> unit=<unit>
(also kept in <out>/results.txt). A simulated device that ends by itself is
started again on its ports and counted (devices_ended). Interrupted (SIGINT,
SIGTERM), it ends every process it started and prints the RESULT lines of the
samples taken so far, with "RESULT cut_short ours=1.000"; the recordings are
then not probed.
Needs the right to mount a small file system (root, or run it under
"unshare -r -m -n"), Xvfb, xdotool and ffprobe.
)";

struct Options {
  int minutes = 60;
  std::string out;
  int sampleSeconds = 30;
  int warmupMinutes = 5;
  int killEveryMinutes = 10;
  int alarmEverySeconds = 10;
  int tourX = 451, tourY = 71;
  QRect grid{236, 92, 1120, 664};
  long heapSampleBytes = 0;
  int recorders = 4, cameras = 8, videoServers = 2;
  int settleSeconds = 20;
};

bool ParseOptions(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
    if (a == "--help" || a == "-h" || !v) return false;
    ++i;
    if (a == "--minutes") o.minutes = std::atoi(v);
    else if (a == "--out") o.out = v;
    else if (a == "--sample-seconds") o.sampleSeconds = std::max(5, std::atoi(v));
    else if (a == "--warmup-minutes") o.warmupMinutes = std::max(0, std::atoi(v));
    else if (a == "--kill-every") o.killEveryMinutes = std::max(1, std::atoi(v));
    else if (a == "--alarm-every") o.alarmEverySeconds = std::max(1, std::atoi(v));
    else if (a == "--heap-sample") o.heapSampleBytes = std::max(0L, std::atol(v));
    else if (a == "--recorders") o.recorders = std::clamp(std::atoi(v), 0, 4);
    else if (a == "--cameras") o.cameras = std::clamp(std::atoi(v), 0, 8);
    else if (a == "--video-servers") o.videoServers = std::clamp(std::atoi(v), 0, 2);
    else if (a == "--settle-seconds") o.settleSeconds = std::max(0, std::atoi(v));
    else if (a == "--tour-button") {
      if (std::sscanf(v, "%d,%d", &o.tourX, &o.tourY) != 2) return false;
    } else if (a == "--grid") {
      int x, y, w, h;
      if (std::sscanf(v, "%d,%d,%d,%d", &x, &y, &w, &h) != 4) return false;
      o.grid = QRect(x, y, w, h);
    } else return false;
  }
  return o.minutes > 0 && o.recorders + o.cameras + o.videoServers > 0;
}

// ------------------------------------------------------------ the devices

struct Device {
  std::string name;
  std::string type;  // nvr, camera, dvs
  std::string address;
  std::string folder;
  std::string control;
  std::vector<std::string> extra;
  SimDevice sim;
  int starts = 0;

  bool Start() {
    ++starts;
    WriteTextFile(control, "");  // a device started again carries out only what comes after
    return sim.Start(folder, type, address, "guard-pw", extra);
  }
};

// Takes the ports once, so that a restarted device is found where the
// client knows it.
bool PlanDevice(Device& d, const std::string& base) {
  d.folder = base + "/" + d.name;
  d.control = d.folder + "/control";
  fs::create_directories(d.folder);
  WriteTextFile(d.control, "");
  const int video = FreePort(d.address);
  int ptz = FreePort(d.address);
  if (ptz == video) ptz = video + 1;
  if (video <= 0 || ptz <= 0) return false;
  d.extra.insert(d.extra.end(), {"--videoport", std::to_string(video), "--ptzport", std::to_string(ptz),
                                 "--lifetime", "0", "--control", d.control});
  return true;
}

// ------------------------------------------------------------ sampling

std::string StatusField(pid_t pid, const std::string& key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return line.substr(key.size());
  return "";
}

// utime + stime of /proc/<pid>/stat or /proc/<pid>/task/<tid>/stat, seconds.
double CpuSeconds(const std::string& statPath) {
  std::ifstream f(statPath);
  std::string s((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  const auto close = s.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream rest(s.substr(close + 2));
  std::string field;
  unsigned long long ut = 0, st = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) ut = std::stoull(field);
    if (i == 15) st = std::stoull(field);
  }
  return double(ut + st) / double(sysconf(_SC_CLK_TCK));
}

int CountEntries(const std::string& dir) {
  std::error_code ec;
  int n = 0;
  for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) ++n;
  return n;
}

std::uint64_t TreeBytes(const std::string& dir, const std::string& suffix = "") {
  std::error_code ec;
  std::uint64_t n = 0;
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    if (!suffix.empty() && it->path().extension() != suffix) continue;
    n += it->file_size(ec);
  }
  return n;
}

std::vector<std::string> FilesUnder(const std::string& dir, const std::string& suffix) {
  std::vector<std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    if (it->is_regular_file(ec) && it->path().extension() == suffix) out.push_back(it->path().string());
  std::sort(out.begin(), out.end());
  return out;
}

int CountInFiles(const std::vector<std::string>& files, const std::string& needle) {
  int n = 0;
  for (const std::string& f : files) {
    const std::string text = ReadTextFile(f);
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) ++n;
  }
  return n;
}

// Panes of the 8x8 grid whose picture changed within three pictures taken
// over three seconds (a pane of a loaded machine may skip a second).
int MovingPanes(const XDisplay& x, const QRect& grid, QImage* kept, std::string* still = nullptr) {
  std::vector<QImage> shots;
  for (int i = 0; i < 3; ++i) {
    if (i) std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    shots.push_back(x.Grab());
    if (shots.back().isNull()) return -1;
  }
  if (kept) *kept = shots.back();
  int moving = 0;
  const int w = grid.width() / 8, h = grid.height() / 8;
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 8; ++c) {
      const QRect cell(grid.x() + c * w + 4, grid.y() + r * h + 4, w - 8, h - 8);
      if (ChangedPixels(shots[0], shots[1], cell, 8) > 0 || ChangedPixels(shots[1], shots[2], cell, 8) > 0)
        ++moving;
      else if (still)
        *still += (still->empty() ? "" : ",") + std::to_string(r * 8 + c + 1);
    }
  return moving;
}

// The client's message box, centred over its window at 1366x768: its dark
// ground beside OK, and OK.
const QRect kMessageGround(620, 405, 20, 10);
const QPoint kMessageOk(684, 393);

bool MessageShown(const QImage& img) {
  return !img.isNull() &&
         CountColour(img, kMessageGround, 35, 40, 48, 8) == kMessageGround.width() * kMessageGround.height();
}

// Answers the message boxes on the screen with OK, as the operator on duty
// does; how many it answered.
int AnswerMessages(const XDisplay& x) {
  const QRect text(170, 345, 1020, 30);
  int answered = 0;
  QImage before = x.Grab();
  for (int i = 0; i < 40 && MessageShown(before); ++i) {
    x.Click(kMessageOk.x(), kMessageOk.y());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const QImage after = x.Grab();
    // Gone, or the next one in its place; else the click is made again.
    if (!MessageShown(after) || RegionDifference(before, after, text) > 0) ++answered;
    before = after;
  }
  return answered;
}

struct Sample {
  double minutes;
  double rssMb, heapMb, threads, fds, cpuPct, uiPct, logKb, alarmLogKb, recordMb;
  double load;  // the machine's load average over the last minute
  double heapFreeMb;  // free memory the allocator keeps in its arenas
  double liveBlocksMb;  // the blocks not freed, estimated by the heap sampler (NaN without it)
  int moving;
  // Taken away from a kill or a stopped device: the client had its full set
  // of connections and threads, so the resource slopes compare like states.
  bool settled;
};

// The least-squares slope of y over x (per minute), times 60: per hour.
// With settledOnly, over the settled samples only.
double SlopePerHour(const std::vector<Sample>& s, double Sample::*y, double fromMinute, bool settledOnly = false) {
  double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (const Sample& p : s) {
    if (p.minutes < fromMinute || std::isnan(p.*y) || (settledOnly && !p.settled)) continue;
    n += 1;
    sx += p.minutes;
    sy += p.*y;
    sxx += p.minutes * p.minutes;
    sxy += p.minutes * p.*y;
  }
  const double d = n * sxx - sx * sx;
  if (n < 2 || d == 0) return std::nan("");
  return (n * sxy - sx * sy) / d * 60.0;
}

double Mean(const std::vector<Sample>& s, double Sample::*y, double fromMinute) {
  double n = 0, sum = 0;
  for (const Sample& p : s)
    if (p.minutes >= fromMinute && !std::isnan(p.*y)) {
      n += 1;
      sum += p.*y;
    }
  return n ? sum / n : std::nan("");
}

// Where the RESULT lines are kept besides the standard output.
std::FILE* g_results = nullptr;

void Result(const std::string& name, double value, const std::string& unit) {
  char line[256];
  std::snprintf(line, sizeof line, "RESULT %s ours=%.3f unit=%s\n", name.c_str(), value, unit.c_str());
  // The output's reader may be gone (a pipe to tee, ended by the same
  // Ctrl+C): the line then goes to the standard error.
  if (std::fputs(line, stdout) < 0 || std::fflush(stdout) != 0) {
    std::clearerr(stdout);
    std::fputs(line, stderr);
  }
  if (g_results) {
    std::fputs(line, g_results);
    std::fflush(g_results);
  }
}

// ------------------------------------------------------------ files

std::string Xml(const std::string& t) {
  std::string o;
  for (char c : t) o += c == '&' ? "&amp;" : c == '<' ? "&lt;" : c == '"' ? "&quot;" : std::string(1, c);
  return o;
}

std::string SchemeXml(const std::string& name, int storageScheme, int startType, int streamType, const std::string& path1,
                      const std::string& path2, const std::vector<std::pair<std::string, std::string>>& channels) {
  std::string devs;
  for (const auto& [id, name] : channels) devs += "<DevName DevId=\"" + Xml(id) + "\">" + Xml(name) + "</DevName>";
  return "<RecScheme><SchemeName>" + Xml(name) + "</SchemeName><StoragePath1>" + Xml(path1) +
         "</StoragePath1><StoragePath2>" + Xml(path2) + "</StoragePath2><StoragePath3></StoragePath3>"
         "<SaveDate>30</SaveDate><StorageScheme>" + std::to_string(storageScheme) + "</StorageScheme><StartType>" +
         std::to_string(startType) + "</StartType><OnOff>1</OnOff><PreRecTime>5</PreRecTime>"
         "<RecFileTime>300</RecFileTime><DetRecTime>20</DetRecTime><RecAudio>0</RecAudio>"
         "<RecStreamType>" + std::to_string(streamType) + "</RecStreamType><Dev>" + devs + "</Dev><RecTimeList><RecTime><TimeDuration>1</TimeDuration>"
         "<DayOfWeek>8</DayOfWeek><StartTime>00:00:00</StartTime><EndTime>23:59:59</EndTime></RecTime>"
         "</RecTimeList></RecScheme>\n";
}

volatile sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }

// Sleeps until `t`, or less when asked to stop.
void SleepUntil(Clock::time_point t) {
  while (!g_stop && Clock::now() < t) std::this_thread::sleep_for(std::chrono::milliseconds(200));
}

// Waits for pred up to the limit, or less when asked to stop.
template <class Pred>
bool WaitUnlessStopped(Pred pred, std::chrono::seconds limit) {
  const auto end = Clock::now() + limit;
  while (!g_stop && Clock::now() < end) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!ParseOptions(argc, argv, o)) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  // Each line goes out whole at once, also into a pipe (tee): the run is
  // followed as it goes.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const auto launched = Clock::now();
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  // A reader of our output that has gone must not end us before we end
  // what we started.
  std::signal(SIGPIPE, SIG_IGN);
  if (o.out.empty()) {
    char tmpl[] = "/tmp/qj-longrun-XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    o.out = tmpl;
  }
  fs::create_directories(o.out);
  g_results = std::fopen((o.out + "/results.txt").c_str(), "w");
  std::printf("longrun: %d minutes, folders in %s\n", o.minutes, o.out.c_str());

  // Storage: path 1 a small file system, full from the start; path 2 a
  // folder with room (on the file system of --out).
  testsupport::SmallFs small(64u << 20);
  if (!small.Mounted()) {
    std::fprintf(stderr, "longrun: %s\n", small.Why().c_str());
    return 1;
  }
  const std::string path1 = small.Path() + "/store";
  fs::create_directories(path1);
  small.Fill();
  const std::string path2 = o.out + "/store2";
  const std::string motionPath = o.out + "/store-motion";
  fs::create_directories(path2);
  fs::create_directories(motionPath);

  XDisplay x;
  if (!x.Start(1366, 768)) {
    std::fprintf(stderr, "longrun: Xvfb did not start\n");
    return 1;
  }

  // The devices: four 16-channel recorders, eight cameras, two video servers.
  std::vector<std::unique_ptr<Device>> devices;
  auto add = [&](const std::string& name, const std::string& type, const std::string& address,
                 std::vector<std::string> extra) {
    auto d = std::make_unique<Device>();
    d->name = name;
    d->type = type;
    d->address = address;
    d->extra = std::move(extra);
    devices.push_back(std::move(d));
  };
  for (int i = 0; i < o.recorders; ++i) add("NVR" + std::to_string(i + 1), "nvr", "127.0.71." + std::to_string(10 + i), {"--channels", "16"});
  for (int i = 0; i < o.cameras; ++i) add("Cam" + std::to_string(i + 1), "camera", "127.0.71." + std::to_string(20 + i), {});
  for (int i = 0; i < o.videoServers; ++i) add("DVS" + std::to_string(i + 1), "dvs", "127.0.71." + std::to_string(30 + i), {"--channels", "4"});
  const std::string devBase = o.out + "/devices";
  for (auto& d : devices)
    if (!PlanDevice(*d, devBase) || !d->Start()) {
      std::fprintf(stderr, "longrun: device %s did not start\n", d->name.c_str());
      return 1;
    }

  ClientNode client(o.out + "/client");
  client.SetAdmin("guard-pw");
  std::vector<std::pair<std::string, std::string>> scheduled, cameras;
  int pane = 0;
  for (auto& d : devices) {
    if (d->type == "nvr") {
      client.AddRecorder(d->name, d->sim, 16, "guard-pw");
      for (int ch = 1; ch <= 16; ++ch) client.OpenAtStart(d->name + "-" + std::to_string(ch), pane++, 64, d->name);
      if (d->name == "NVR1")
        for (int ch = 1; ch <= 16; ++ch) scheduled.push_back({d->name, d->name + "-" + std::to_string(ch)});
    } else if (d->type == "camera") {
      client.AddCamera(d->name, d->sim, "guard-pw");
      cameras.push_back({d->name, d->name});
    } else {
      client.AddVideoServer(d->name, d->sim, "guard-pw");
    }
  }
  // Files the helper does not write: the schemes and the tour (first start only).
  const std::string config = o.out + "/client/Config/";
  const std::string head = "<?xml version=\"1.0\" encoding=\"gb2312\" ?>\n";
  if (!fs::exists(config + "RecInfo.xml"))
    WriteTextFile(config + "RecInfo.xml", head + "<RecInfo>\n" +
                                              SchemeXml("StopWhenFull", 0, 0, 0, path1, path2, scheduled) +
                                              SchemeXml("Motion", 1, 1, 1, motionPath, "", cameras) + "</RecInfo>\n");
  if (!fs::exists(config + "PatrolInfo.xml")) {
    std::string points;
    for (const auto& [id, name] : cameras) {
      points += "<Point><StayTime>10</StayTime><DispMode></DispMode><DevName1>" + Xml(name) + "</DevName1>";
      for (int k = 2; k <= 16; ++k) points += "<DevName" + std::to_string(k) + "/>";
      points += "</Point>";
    }
    WriteTextFile(config + "PatrolInfo.xml",
                  head + "<PatrolList><Patrol><DecodeName>Player-1</DecodeName>" + points + "</Patrol></PatrolList>\n");
  }
  const std::string heapDir = o.out + "/heap";
  fs::create_directories(heapDir);
  std::vector<std::string> env = x.ClientEnv();
  std::string preload = ProgramDir() + "/libqj_heapprobe.so";
  if (o.heapSampleBytes > 0) {
    preload += ":" + ProgramDir() + "/libqj_heapsampler.so";
    env.push_back("QJ_HEAP_SAMPLE_BYTES=" + std::to_string(o.heapSampleBytes));
    env.push_back("QJ_HEAP_SAMPLE_SECONDS=" + std::to_string(o.sampleSeconds));
  }
  env.push_back("LD_PRELOAD=" + preload);
  env.push_back("QJ_HEAP_PROBE_DIR=" + heapDir);
  if (!client.Start("127.0.71.250", env)) {
    std::fprintf(stderr, "longrun: the client did not start\n");
    return 1;
  }
  if (!WaitUnlessStopped([&] { return client.Log().Has("Record"); }, 120s) && !g_stop)
    std::fprintf(stderr, "longrun: no record line in the log yet\n");
  SleepUntil(Clock::now() + std::chrono::seconds(o.settleSeconds));
  // The screen tour: the toolbar's tour button, as an operator starts it.
  if (!g_stop && !Retry([&] { return x.Click(o.tourX, o.tourY); }, [&] { return client.Log().Has("Start Patrol"); }, 5s, 6))
    std::fprintf(stderr, "longrun: the screen tour did not start\n");
  if (!g_stop) {
    QImage first;
    MovingPanes(x, o.grid, &first);
    first.save(QString::fromStdString(o.out + "/screen-start.png"));
  }

  const pid_t pid = client.Pid();
  const auto start = Clock::now();
  const auto end = start + std::chrono::minutes(o.minutes);
  auto nextSample = start;
  auto nextAlarm = o.cameras > 0 ? start : Clock::time_point::max();
  auto nextKill = start + std::chrono::minutes(o.killEveryMinutes);
  const auto stopAt = start + std::chrono::seconds(o.minutes * 30);
  bool stopped = false;
  auto continueAt = Clock::time_point::max();
  size_t killNo = 0;
  Device* const held = devices[std::min<size_t>(1, devices.size() - 1)].get();  // the one held stopped
  // The last kill, stop or continue; samples within kSettle of it are not settled.
  auto disturbedAt = start - std::chrono::hours(1);
  constexpr auto kSettle = std::chrono::seconds(150);
  int alarmsSent = 0, cameraNo = 0, boxes = 0, devicesEnded = 0;
  std::vector<Sample> samples;
  double lastCpu = CpuSeconds("/proc/" + std::to_string(pid) + "/stat");
  double lastUi = CpuSeconds("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/stat");
  auto lastAt = Clock::now();
  std::ofstream csv(o.out + "/samples.csv");
  csv << "minutes,rss_mb,heap_mb,heap_free_mb,live_blocks_mb,threads,fds,cpu_pct,ui_pct,log_kb,alarmlog_kb,record_mb,load_avg,moving_panes,settled\n";

  while (!g_stop && Clock::now() < end) {
    const auto now = Clock::now();
    if (!client.Running()) {
      std::fprintf(stderr, "longrun: the client ended\n%s\n", client.Describe().c_str());
      break;
    }
    // A device that ended without being killed: counted, and started again
    // on its ports as an operator would, so the station goes on.
    for (auto& d : devices) {
      if (d->sim.Proc().Running()) continue;
      ++devicesEnded;
      std::printf("longrun: %.1f min: %s ended by itself (status %d, its output in %s); started again\n",
                  std::chrono::duration<double>(now - start).count() / 60, d->name.c_str(), d->sim.Proc().ExitStatus(),
                  d->sim.Proc().OutputFile().c_str());
      if (!d->Start()) std::fprintf(stderr, "longrun: %s did not come back\n", d->name.c_str());
      disturbedAt = now;
    }
    if (o.cameras > 0 && now >= nextAlarm) {
      Device& cam = *devices[o.recorders + cameraNo % o.cameras];
      AppendTextFile(cam.control, "alarm 14 1\n");
      ++alarmsSent;
      ++cameraNo;
      nextAlarm += std::chrono::seconds(o.alarmEverySeconds);
    }
    if (now >= nextKill) {
      // kill -9 of one device after another, back after five seconds.
      Device& d = *devices[killNo++ % devices.size()];
      std::printf("longrun: %.1f min: kill -9 %s\n", std::chrono::duration<double>(now - start).count() / 60,
                  d.name.c_str());
      d.sim.Proc().Kill();
      disturbedAt = now;
      std::this_thread::sleep_for(5s);
      if (!d.Start()) std::fprintf(stderr, "longrun: %s did not come back\n", d.name.c_str());
      nextKill += std::chrono::minutes(o.killEveryMinutes);
    }
    if (!stopped && now >= stopAt) {
      // One recorder held stopped for a minute (a hung device).
      stopped = true;
      std::printf("longrun: %.1f min: SIGSTOP %s for 60 s\n",
                  std::chrono::duration<double>(now - start).count() / 60, held->name.c_str());
      kill(-held->sim.Proc().Pid(), SIGSTOP);
      disturbedAt = now;
      continueAt = now + 60s;
    }
    if (continueAt != Clock::time_point::max() && now >= continueAt) {
      kill(-held->sim.Proc().Pid(), SIGCONT);
      disturbedAt = now;
      continueAt = Clock::time_point::max();
    }
    if (now >= nextSample) {
      Sample s{};
      s.settled = now - disturbedAt >= kSettle;
      s.minutes = std::chrono::duration<double>(now - start).count() / 60;
      s.rssMb = std::atof(StatusField(pid, "VmRSS:").c_str()) / 1024.0;
      s.threads = std::atof(StatusField(pid, "Threads:").c_str());
      s.fds = CountEntries("/proc/" + std::to_string(pid) + "/fd");
      const std::string heap = ReadTextFile(heapDir + "/heap-" + std::to_string(pid));
      s.heapMb = heap.empty() ? std::nan("") : std::atof(heap.c_str()) / 1048576.0;
      const auto space = heap.find(' ');
      s.heapFreeMb = space == std::string::npos ? std::nan("") : std::atof(heap.c_str() + space) / 1048576.0;
      const std::string live = ReadTextFile(heapDir + "/live-" + std::to_string(pid));
      s.liveBlocksMb = live.empty() ? std::nan("") : std::atof(live.c_str()) / 1048576.0;
      const double cpu = CpuSeconds("/proc/" + std::to_string(pid) + "/stat");
      const double ui = CpuSeconds("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/stat");
      const double wall = std::chrono::duration<double>(now - lastAt).count();
      s.cpuPct = wall > 1 ? (cpu - lastCpu) / wall * 100 : std::nan("");
      s.uiPct = wall > 1 ? (ui - lastUi) / wall * 100 : std::nan("");
      lastCpu = cpu;
      lastUi = ui;
      lastAt = now;
      s.logKb = TreeBytes(o.out + "/client/QJ-Log") / 1024.0;
      s.alarmLogKb = TreeBytes(o.out + "/client/Alarm") / 1024.0;
      s.recordMb = (TreeBytes(path2) + TreeBytes(motionPath)) / 1048576.0;
      s.load = std::atof(ReadTextFile("/proc/loadavg").c_str());
      boxes += AnswerMessages(x);
      QImage shot;
      std::string still;
      s.moving = MovingPanes(x, o.grid, &shot, &still);
      samples.push_back(s);
      std::printf("SAMPLE min=%.1f rss_mb=%.1f heap_mb=%.1f heap_free_mb=%.1f live_blocks_mb=%.1f threads=%.0f fds=%.0f "
                  "cpu_pct=%.1f ui_pct=%.1f log_kb=%.0f alarmlog_kb=%.0f record_mb=%.0f load=%.1f moving=%d still=%s\n",
                  s.minutes, s.rssMb, s.heapMb, s.heapFreeMb, s.liveBlocksMb, s.threads, s.fds, s.cpuPct, s.uiPct, s.logKb,
                  s.alarmLogKb, s.recordMb, s.load, s.moving, still.empty() ? "-" : still.c_str());
      std::fflush(stdout);
      csv << s.minutes << ',' << s.rssMb << ',' << s.heapMb << ',' << s.heapFreeMb << ',' << s.liveBlocksMb << ','
          << s.threads << ','
          << s.fds << ',' << s.cpuPct << ',' << s.uiPct << ',' << s.logKb << ',' << s.alarmLogKb << ','
          << s.recordMb << ',' << s.load << ',' << s.moving << ',' << s.settled << '\n';
      csv.flush();
      if (samples.size() % 10 == 1) shot.save(QString::fromStdString(o.out + "/screen-last.png"));
      nextSample += std::chrono::seconds(o.sampleSeconds);
    }
    SleepUntil(std::min({nextSample, nextAlarm, nextKill, continueAt, end}));
  }
  const bool cutShort = g_stop != 0;
  if (continueAt != Clock::time_point::max()) kill(-held->sim.Proc().Pid(), SIGCONT);
  const double ranMinutes = std::chrono::duration<double>(Clock::now() - start).count() / 60;
  const bool clientAlive = client.Running();
  client.Stop(std::chrono::milliseconds(30000));
  for (auto& d : devices) d->sim.Stop();
  x.Stop();
  if (cutShort) {
    const double sinceLaunch = std::chrono::duration<double>(Clock::now() - launched).count() / 60;
    if (samples.empty())
      std::fprintf(stderr, "longrun: interrupted after %.1f min, before the first sample (the client's start and "
                   "settling); every process it started has ended; no figure below was measured (nan)\n",
                   sinceLaunch);
    else
      std::fprintf(stderr, "longrun: interrupted after %.1f min (%.1f min of them measured); every process it "
                   "started has ended; the results cover the %zu samples taken\n", sinceLaunch, ranMinutes,
                   samples.size());
  }

  // What the run gives.
  const double from = std::min<double>(o.warmupMinutes, ranMinutes / 2);
  Result("cut_short", cutShort ? 1 : 0, "bool");
  Result("longrun_minutes", ranMinutes, "min");
  Result("client_alive_at_end", clientAlive ? 1 : 0, "bool");
  Result("devices_ended", devicesEnded, "devices");
  // The resource slopes over the settled samples: a kill's dip in connections
  // and threads is not growth.
  Result("rss_slope", SlopePerHour(samples, &Sample::rssMb, from, true), "MB/h");
  Result("live_heap_slope", SlopePerHour(samples, &Sample::heapMb, from, true), "MB/h");
  Result("allocator_free_slope", SlopePerHour(samples, &Sample::heapFreeMb, from, true), "MB/h");
  if (o.heapSampleBytes > 0)
    Result("live_blocks_slope", SlopePerHour(samples, &Sample::liveBlocksMb, from, true), "MB/h");
  Result("threads_slope", SlopePerHour(samples, &Sample::threads, from, true), "threads/h");
  Result("fds_slope", SlopePerHour(samples, &Sample::fds, from, true), "fds/h");
  Result("cpu_slope", SlopePerHour(samples, &Sample::cpuPct, from, true), "pct_of_core/h");
  Result("cpu_mean", Mean(samples, &Sample::cpuPct, from), "pct_of_core");
  Result("ui_thread_cpu_mean", Mean(samples, &Sample::uiPct, from), "pct_of_core");
  Result("log_growth", SlopePerHour(samples, &Sample::logKb, from), "KB/h");
  Result("alarmlog_growth", SlopePerHour(samples, &Sample::alarmLogKb, from), "KB/h");
  Result("record_growth", SlopePerHour(samples, &Sample::recordMb, from), "MB/h");
  Result("load_average_mean", Mean(samples, &Sample::load, from), "load");
  {
    std::vector<Sample> moving = samples;
    for (Sample& s : moving) s.rssMb = s.moving;
    // No sample counted, no figure: nan, never the grid's size.
    double least = std::nan("");
    for (const Sample& s : samples)
      if (s.minutes >= from && s.moving >= 0) least = std::isnan(least) ? s.moving : std::min<double>(least, s.moving);
    Result("moving_panes_slope", SlopePerHour(moving, &Sample::rssMb, from), "panes/h");
    Result("moving_panes_mean", Mean(moving, &Sample::rssMb, from), "panes");
    Result("moving_panes_least", least, "panes");
  }
  if (!samples.empty()) {
    Result("rss_last", samples.back().rssMb, "MB");
    Result("live_heap_last", samples.back().heapMb, "MB");
    Result("allocator_free_last", samples.back().heapFreeMb, "MB");
    if (o.heapSampleBytes > 0) Result("live_blocks_last", samples.back().liveBlocksMb, "MB");
    Result("threads_last", samples.back().threads, "threads");
    Result("fds_last", samples.back().fds, "fds");
  }
  Result("message_boxes_answered", boxes, "boxes");
  Result("alarms_sent", alarmsSent, "alarms");
  Result("alarms_logged", CountInFiles(FilesUnder(o.out + "/client/Alarm", ".xml"), "Type=\"14\""), "alarms");
  {
    // The schedule's own entry (the client adds a default scheme, switched off).
    const std::string rec = ReadTextFile(config + "RecInfo.xml");
    const auto at = rec.find("<SchemeName>StopWhenFull</SchemeName>");
    const auto onOff = at == std::string::npos ? at : rec.find("<OnOff>", at);
    Result("scheme_switched_off", onOff != std::string::npos && rec.compare(onOff, 16, "<OnOff>0</OnOff>") == 0 ? 1 : 0,
           "bool");
  }

  if (cutShort) return 130;
  // Every recording opens and decodes with no error.
  int probed = 0, bad = 0;
  std::vector<std::string> files = FilesUnder(path2, ".avi");
  for (const std::string& f : FilesUnder(motionPath, ".avi")) files.push_back(f);
  for (const std::string& f : FilesUnder(path1, ".avi")) files.push_back(f);
  const std::string probeOut = o.out + "/ffprobe.txt";
  for (const std::string& f : files) {
    ++probed;
    const std::string one = o.out + "/ffprobe-one.txt";
    std::remove(one.c_str());
    const int rc = RunToEnd({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                             "stream=nb_read_frames", "-of", "csv=p=0", f},
                            {}, one, std::chrono::minutes(2));
    const std::string text = ReadTextFile(one);
    const bool ok = rc == 0 && !text.empty() && text.find_first_not_of("0123456789\n") == std::string::npos &&
                    std::atoi(text.c_str()) > 0;
    if (!ok) ++bad;
    AppendTextFile(probeOut, (ok ? "ok  " : "BAD ") + f + ": " + text);
  }
  Result("recordings_probed", probed, "files");
  Result("recordings_bad", bad, "files");
  std::printf("longrun: samples in %s/samples.csv, probes in %s\n", o.out.c_str(), probeOut.c_str());
  return 0;
}
