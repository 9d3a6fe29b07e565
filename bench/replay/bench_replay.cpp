// Replay of a recorder's recordings against live video of the same device:
//  - ms from StartNVRReplay to the first picture, and from a seek to the
//    first picture after it, each against the ms from opening the same
//    channel's RTSP live stream to its first picture (median of 7);
//  - the CPU of four replays at speed 1 against four live streams of the same
//    size and rate (352x288, 25 a second), device and receiver in this one
//    process, over 8 s after 2 s of warm-up.
// One simulated recorder (devsim's library) on 127.0.39.1.
#include <QCoreApplication>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

#include "BenchProc.h"
#include "SimControlServer.h"
#include "SimHistory.h"
#include "SimVideoServer.h"
#include "components/devctrl/DeviceControl.h"
#include "components/devctrl/RecordProto.h"

namespace {

constexpr char kPassword[] = "bench-pw";
constexpr int kChannels = 4;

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

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void Result(const char* name, double ours, double ref, const char* unit) {
  std::printf("RESULT %s ours=%.1f ref=%.1f unit=%s ratio=%.2f\n", name, ours, ref, unit, ref > 0 ? ours / ref : 0);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  av_log_set_level(AV_LOG_ERROR);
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
  std::vector<std::shared_ptr<SimCamera>> cams;
  for (int ch = 1; ch <= kChannels; ++ch) {
    cams.push_back(std::make_shared<SimCamera>(s.serial, ch));
    cams.back()->SetStream(1, {352, 288, 25, 256});
  }
  auto dev = std::make_shared<SimDevice>(s, cams);
  SimControlServer control({dev});
  SimVideoServer video(s, cams);
  if (!control.Start(error) || !video.Start(error)) {
    std::fprintf(stderr, "bench_replay: %s\n", error.c_str());
    return 1;
  }
  Sink sink;
  devctrl::DeviceControl dc;
  dc.Advise(&sink);
  const int id = dc.AddDevice(s.bind.c_str(), control.Port(0), "admin", kPassword);
  if (!Wait([&] { return sink.online.load(); }, 10)) return 1;

  // A recorded stretch: a past day and channel with 12:00 to 13:00 recorded.
  const long long now = devproto::ParseCompactTime(dev->ClockText()).value();
  SimHistory history(s.serial, s.historyDays);
  long long day = 0;
  int channel = 0;
  for (int back = 1; back < s.historyDays && !channel; ++back)
    for (int ch = 1; ch <= kChannels && !channel; ++ch) {
      const long long d = devproto::DayStart(now) - back * 86400LL;
      if (history.DayMap(ch, d, now).substr(720, 60).find('C') == std::string::npos) day = d, channel = ch;
    }
  if (!channel) return 1;
  const std::string date = devproto::DayText(day);
  const std::string url = "rtsp://" + s.bind + ":" + std::to_string(video.Port()) + "/mpeg4cif-" + std::to_string(channel);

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
  const double liveMs = Median(live);
  Result("replay_first_picture", Median(start), liveMs, "ms");
  Result("replay_seek_first_picture", Median(seek), liveMs, "ms");

  // CPU: four replays (one device connection each) against four live streams.
  auto window = [&] {
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const double c0 = bench::SelfCpu(), t0 = bench::Now();
    Wait([] { return false; }, 8);
    return (bench::SelfCpu() - c0) / (bench::Now() - t0) * 100;
  };
  std::vector<std::unique_ptr<devctrl::DeviceControl>> replays;
  std::vector<Sink> sinks(kChannels);
  for (int ch = 1; ch <= kChannels; ++ch) {
    auto c = std::make_unique<devctrl::DeviceControl>();
    c->Advise(&sinks[ch - 1]);
    const int rid = c->AddDevice(s.bind.c_str(), control.Port(0), "admin", kPassword);
    Wait([&] { return sinks[ch - 1].online.load(); }, 10);
    c->StartNVRReplay(rid, channel, (date + "120000").c_str());
    replays.push_back(std::move(c));
  }
  const double replayCpu = window();
  long replayFrames = 0;
  for (auto& k : sinks) replayFrames += k.frames;
  for (auto& c : replays) c->Advise(nullptr);
  replays.clear();
  std::atomic<bool> stop{false};
  std::atomic<long> liveFrames{0};
  std::vector<std::thread> readers;
  for (int ch = 1; ch <= kChannels; ++ch)
    readers.emplace_back([&, ch] {
      AVFormatContext* fc = nullptr;
      AVDictionary* o = nullptr;
      av_dict_set(&o, "rtsp_transport", "tcp", 0);
      const std::string u = "rtsp://" + s.bind + ":" + std::to_string(video.Port()) + "/mpeg4cif-" + std::to_string(ch);
      if (avformat_open_input(&fc, u.c_str(), nullptr, &o) == 0) {
        AVPacket* p = av_packet_alloc();
        while (!stop && av_read_frame(fc, p) >= 0) {
          if (fc->streams[p->stream_index]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) ++liveFrames;
          av_packet_unref(p);
        }
        av_packet_free(&p);
        avformat_close_input(&fc);
      }
      av_dict_free(&o);
    });
  const double liveCpu = window();
  stop = true;
  for (auto& t : readers) t.join();
  std::printf("frames received: replays %ld, live %ld (over about 10 s each)\n", replayFrames, liveFrames.load());
  Result("replay_4x_cpu", replayCpu, liveCpu, "percent_of_a_core");
  dc.Advise(nullptr);
  video.Stop();
  control.Stop();
  return 0;
}
