// Replay of a recorder's recordings against the same pictures read plainly:
//  - ms from StartNVRReplay to the first picture, and from a seek to the
//    first picture after it, each against the ms from opening the same
//    channel's RTSP live stream to its first picture (median of 7);
//  - the CPU of receiving four replays at speed 1 against libavformat in
//    this process reading the same recorded pictures (the recorder's
//    channel, 352x288, 25 a second) from a file, four readers paced at 25
//    pictures a second: five alternating windows of each side, 10 s each
//    after 2 s of warm-up, the ratio from the pairs.
// One simulated recorder (devsim's library) on 127.0.39.1, in a process of
// its own on the helper CPUs: it codes its pictures as it plays them, which
// neither side's figure is about.
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <thread>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

#include "BenchProc.h"
#include "BenchUtil.h"
#include "SimControlServer.h"
#include "SimCardStore.h"
#include "SimHistory.h"
#include "SimRecordMedia.h"
#include "SimVideoServer.h"
#include "components/devctrl/DeviceControl.h"
#include "components/devctrl/RecordProto.h"

namespace {

constexpr char kPassword[] = "bench-pw";
constexpr int kChannels = 4;
constexpr int kCpuPairs = 5;          // alternating windows of each side
constexpr double kWindowSeconds = 10;  // each after 2 s of warm-up

class Sink : public IDeviceControlEvents {
 public:
  void StatusEvent(int, int code, const std::string&) override {
    if (code == kAuxStatusLoginOk) online = true;
  }
  void PTZResponse(int, int, const std::string&) override {}
  void AUXResponse(int, int, const std::string&) override {}
  void AlarmEvent(int, const DEV_ALARM_INFO&, int) override {}
  void MediaDataRecv(int, const unsigned char*, int, const media::FrameInfo& info, int kind) override {
    if (kind != kAuxMediaReplay) return;
    ++frames;
    lastStamp = info.timeMs;
  }
  void MediaParamRecv(int, const std::string&, int) override {}
  void ReplayStateChange(int, int, int) override {}
  void ReplayProgress(int, int) override {}
  std::atomic<bool> online{false};
  std::atomic<long> frames{0};
  std::atomic<double> lastStamp{-1};
};

template <class Pred>
bool Wait(Pred p, double seconds) {
  const double until = bench::Now() + seconds;
  while (!p()) {
    if (bench::Now() > until) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  return true;
}

// ms from opening an RTSP stream to its first video packet; -1 on failure.
double LiveFirstPicture(const std::string& url) {
  const double t0 = bench::Now();
  AVFormatContext* fc = nullptr;
  AVDictionary* o = nullptr;
  av_dict_set(&o, "rtsp_transport", "tcp", 0);
  double ms = -1;
  if (avformat_open_input(&fc, url.c_str(), nullptr, &o) == 0) {
    AVPacket* p = av_packet_alloc();
    while (av_read_frame(fc, p) >= 0) {
      const bool video = fc->streams[p->stream_index]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
      av_packet_unref(p);
      if (video) {
        ms = (bench::Now() - t0) * 1000;
        break;
      }
    }
    av_packet_free(&p);
    avformat_close_input(&fc);
  }
  av_dict_free(&o);
  return ms;
}

void Result(const char* name, double ours, double ref, const char* unit) {
  std::printf("RESULT %s ours=%.1f ref=%.1f unit=%s ratio=%.2f\n", name, ours, ref, unit, ref > 0 ? ours / ref : 0);
}


// What the device process tells the benchmark once it listens.
struct DeviceReady {
  int controlPort = 0, videoPort = 0;
  long long day = 0;  // a past day whose 12:00 to 13:00 is recorded
  int channel = 0;    // on this channel
};

DevSimSettings RecorderSettings() {
  DevSimSettings s;
  s.type = "nvr";
  s.channels = kChannels;
  s.bind = "127.0.39.1";
  s.ptzPort = 0;
  s.ptzPortGiven = true;
  s.videoPort = 0;
  s.password = kPassword;
  s.lifetimeSeconds = 600;
  s.historyFps = 25;
  std::string error;
  FinishDevSimSettings(s, error);
  return s;
}

// The simulated recorder, run in a child made before any thread, on the
// helper CPUs; it reports on `report` and ends when `hold` closes.
[[noreturn]] void RunDevice(int report, int hold) {
  cpu_set_t helpers;
  if (bench::OtherCpus(&helpers)) sched_setaffinity(0, sizeof helpers, &helpers);
  const DevSimSettings s = RecorderSettings();
  std::vector<std::shared_ptr<SimCamera>> cams;
  for (int ch = 1; ch <= kChannels; ++ch) {
    cams.push_back(std::make_shared<SimCamera>(s.serial, ch));
    cams.back()->SetStream(1, {352, 288, 25, 256});
  }
  auto dev = std::make_shared<SimDevice>(s, cams);
  SimControlServer control({dev});
  SimVideoServer video(s, cams);
  DeviceReady ready;
  std::string error;
  if (control.Start(error) && video.Start(error)) {
    const long long now = devproto::ParseCompactTime(dev->ClockText()).value();
    SimHistory history(s.serial, s.historyDays);
    for (int back = 1; back < s.historyDays && !ready.channel; ++back)
      for (int ch = 1; ch <= kChannels && !ready.channel; ++ch) {
        const long long d = devproto::DayStart(now) - back * 86400LL;
        if (history.DayMap(ch, d, now).substr(720, 60).find('C') == std::string::npos) ready.day = d, ready.channel = ch;
      }
    ready.controlPort = control.Port(0);
    ready.videoPort = video.Port();
  } else {
    std::fprintf(stderr, "bench_replay: %s\n", error.c_str());
  }
  (void)!write(report, &ready, sizeof ready);
  char c;
  while (read(hold, &c, 1) > 0) {
  }
  video.Stop();
  control.Stop();
  _exit(0);
}

// The recorder's pictures of `channel` from `fromMs` on, as its replay
// sends them (a key picture every two seconds), written one after the
// other into an H.264 file at `path`.
bool WriteRecordedPictures(const std::string& path, int channel, long long fromMs, int count) {
  constexpr long long kFrameMs = 40, kKeyMs = kSimKeySeconds * 1000LL;
  // The recorder's channel format (as the device codes its replays).
  SimReplayPictures pictures(nullptr, channel, {352, 288, 25, 256}, kFrameMs, kKeyMs, fromMs + count * kFrameMs);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  for (int i = 0; i < count; ++i) {
    const long long at = fromMs + i * kFrameMs;
    bool key = (at - devproto::DayStart(at / 1000) * 1000) % kKeyMs == 0;
    const std::string au = pictures.At(at, key);
    if (au.empty()) return false;
    out.write(au.data(), std::streamsize(au.size()));
  }
  return bool(out);
}

// Reads the file's pictures with libavformat, each when its time comes at 25
// a second (as a replay at speed 1 sends them), until `stop`; counts them.
void ReadPaced(const std::string& path, const std::atomic<bool>& stop, std::atomic<long>& pictures) {
  AVFormatContext* fc = nullptr;
  AVDictionary* o = nullptr;
  av_dict_set(&o, "framerate", "25", 0);
  if (avformat_open_input(&fc, path.c_str(), av_find_input_format("h264"), &o) == 0) {
    AVPacket* p = av_packet_alloc();
    const double t0 = bench::Now();
    long n = 0;
    while (!stop) {
      const double due = t0 + double(n) / 25.0;
      if (const double wait = due - bench::Now(); wait > 0) std::this_thread::sleep_for(std::chrono::duration<double>(wait));
      if (av_read_frame(fc, p) < 0) {
        // The end of the file: from its start again.
        if (av_seek_frame(fc, -1, 0, AVSEEK_FLAG_BYTE) < 0) break;
        continue;
      }
      av_packet_unref(p);
      ++n;
      ++pictures;
    }
    av_packet_free(&p);
    avformat_close_input(&fc);
  }
  av_dict_free(&o);
}

}  // namespace

int main(int argc, char** argv) {
  // The device first, before any thread of ours.
  int report[2], hold[2];
  if (pipe(report) != 0 || pipe(hold) != 0) return 1;
  const pid_t device = fork();
  if (device == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    close(report[0]);
    close(hold[1]);
    RunDevice(report[1], hold[0]);
  }
  close(report[1]);
  close(hold[0]);
  DeviceReady ready;
  if (device < 0 || read(report[0], &ready, sizeof ready) != sizeof ready || !ready.channel) {
    std::fprintf(stderr, "bench_replay: the simulated recorder did not start\n");
    return 1;
  }
  QCoreApplication app(argc, argv);
  av_log_set_level(AV_LOG_ERROR);
  const DevSimSettings s = RecorderSettings();
  Sink sink;
  devctrl::DeviceControl dc;
  dc.Advise(&sink);
  const int id = dc.AddDevice(s.bind.c_str(), ready.controlPort, "admin", kPassword);
  if (!Wait([&] { return sink.online.load(); }, 10)) return 1;

  const int channel = ready.channel;
  const std::string date = devproto::DayText(ready.day);
  const std::string url =
      "rtsp://" + s.bind + ":" + std::to_string(ready.videoPort) + "/mpeg4cif-" + std::to_string(channel);

  std::vector<double> start, seek, live;
  for (int i = 0; i < 7; ++i) {
    live.push_back(LiveFirstPicture(url));
    const long before = sink.frames;
    double t0 = bench::Now();
    dc.StartNVRReplay(id, channel, (date + "120000").c_str());
    Wait([&] { return sink.frames > before; }, 10);
    start.push_back((bench::Now() - t0) * 1000);
    char at[32];
    std::snprintf(at, sizeof at, "%s12%02d00", date.c_str(), 10 + 5 * i);
    const double want = (12 * 3600 + (10 + 5 * i) * 60) * 1000.0;
    t0 = bench::Now();
    dc.ControlNVRReplay(id, channel, kReplayCommandSeek, 0, at);
    Wait([&] { return sink.lastStamp == want; }, 10);
    seek.push_back((bench::Now() - t0) * 1000);
    dc.ControlNVRReplay(id, channel, kReplayCommandStop, 0, nullptr);
  }
  const double liveMs = bench::Median(live);
  Result("replay_first_picture", bench::Median(start), liveMs, "ms");
  Result("replay_seek_first_picture", bench::Median(seek), liveMs, "ms");

  // CPU: receiving four replays (one device connection each) against four
  // plain readers of the same pictures. The pictures are made before either
  // window (12 s of them, as long as a window with its warm-up).
  const std::string file = "/tmp/qj-bench-replay-" + std::to_string(getpid()) + ".h264";
  const long long noonMs = (ready.day + 12 * 3600LL) * 1000;
  if (!WriteRecordedPictures(file, channel, noonMs, 300)) {
    std::fprintf(stderr, "bench_replay: the recorded pictures could not be made\n");
    return 1;
  }
  // The main thread waits in an event loop, as the client's does: the
  // replays' events reach it as queued events, and a polling wait would add
  // its own wakes to both sides.
  auto runEvents = [](double seconds) {
    QEventLoop loop;
    QTimer::singleShot(int(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
  };
  auto window = [&] {
    runEvents(2);
    const double c0 = bench::SelfCpu(), t0 = bench::Now();
    runEvents(kWindowSeconds);
    return (bench::SelfCpu() - c0) / (bench::Now() - t0) * 100;
  };
  // Receiving four replays: one device connection each.
  auto replayWindow = [&](long& frames) {
    std::vector<std::unique_ptr<devctrl::DeviceControl>> replays;
    std::vector<Sink> sinks(kChannels);
    for (int ch = 1; ch <= kChannels; ++ch) {
      auto c = std::make_unique<devctrl::DeviceControl>();
      c->Advise(&sinks[ch - 1]);
      const int rid = c->AddDevice(s.bind.c_str(), ready.controlPort, "admin", kPassword);
      Wait([&] { return sinks[ch - 1].online.load(); }, 10);
      c->StartNVRReplay(rid, channel, (date + "120000").c_str());
      replays.push_back(std::move(c));
    }
    const double cpu = window();
    for (auto& k : sinks) frames += k.frames;
    for (auto& c : replays) c->Advise(nullptr);
    replays.clear();
    return cpu;
  };
  // Four plain readers of the same pictures.
  auto plainWindow = [&](long& pictures) {
    std::atomic<bool> stop{false};
    std::atomic<long> count{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < kChannels; ++i) readers.emplace_back([&] { ReadPaced(file, stop, count); });
    const double cpu = window();
    stop = true;
    for (auto& t : readers) t.join();
    pictures += count;
    return cpu;
  };
  std::vector<double> replayCpu, plainCpu;
  long replayFrames = 0, plainPictures = 0;
  for (int rep = 0; rep < kCpuPairs; ++rep) {
    replayCpu.push_back(replayWindow(replayFrames));
    plainCpu.push_back(plainWindow(plainPictures));
  }
  unlink(file.c_str());
  std::printf("frames received: replays %ld, plain readers %ld pictures (%d windows of %.0f s each, after 2 s)\n",
              replayFrames, plainPictures, kCpuPairs, kWindowSeconds);
  std::printf("%s\n", bench::PairResult("replay_4x_cpu", bench::FromPairs(replayCpu, plainCpu), "percent_of_a_core", 2).c_str());
  dc.Advise(nullptr);
  close(hold[1]);  // the device ends
  waitpid(device, nullptr, 0);
  return 0;
}
