/*
 * Turns play lists into running video windows and reports on them as XML. ParseSimPlayList checks
 * a list, and Play or Stop leaves it in next_ for the decoder's thread, which alone replaces
 * steps_ and calls ShowStep to swap the windows. Each window has its own thread that opens the
 * stream, decodes it and counts pictures. StatusXml, called from other threads, reads the shared
 * state under mu_. A window must be stopped and joined without holding mu_, because that may take
 * a while and would block status requests.
 */
#include "SimDecoder.h"

#include <tinyxml.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

#include "components/blocks/Wire.h"

namespace {

using Clock = std::chrono::steady_clock;

long long MsSince(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

std::string AvError(int rc) {
  char buf[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(rc, buf, sizeof buf);
  return buf;
}

}  // namespace

// One window: its own thread pulls and decodes one stream until stopped,
// reconnecting after a failure.
class SimDecodeWindow {
 public:
  // who_ only labels log lines. The thread starts in the constructor's body, when all members,
  // including those with default values, are ready for Run.
  SimDecodeWindow(SimPlayEntry entry, SimDecoder::LogFn log, std::string who)
      : entry_(std::move(entry)), log_(std::move(log)), who_(std::move(who)) {
    thread_ = std::thread([this] { Run(); });
  }
  ~SimDecodeWindow() {
    // stop_ must be set before the join: it ends the loops in Run and Session, and through
    // Interrupt also breaks off FFmpeg calls that are waiting on the network.
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  const SimPlayEntry& Entry() const { return entry_; }
  long long Frames() const { return *frames_; }
  // The count lives on after the window, for the decoder's history.
  std::shared_ptr<const std::atomic<long long>> FramesCounter() const { return frames_; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  long long SinceMs() const { return MsSince(started_); }
  long long FirstPictureMs() const { return firstPictureMs_; }
  std::string State() const {
    std::lock_guard lk(mu_);
    return state_;
  }

 private:
  // FFmpeg polls this during blocking calls; a nonzero answer makes the call give up with an
  // error.
  static int Interrupt(void* self) { return static_cast<SimDecodeWindow*>(self)->stop_ ? 1 : 0; }

  // Written by the worker and read by StatusXml's thread, hence the lock; the numbers beside it
  // are atomics and need none.
  void SetState(const std::string& s) {
    std::lock_guard lk(mu_);
    state_ = s;
  }

  void Run() {
    while (!stop_) {
      Session();
      // Waits about one second between sessions, in ten slices of 100 ms, so that a stop is
      // noticed within one slice.
      for (int i = 0; i < 10 && !stop_; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }

  // One connection from open to loss. It returns on any failure and leaves the retry to Run; the
  // picture count and first-picture time carry over from one session to the next.
  void Session() {
    std::string url = entry_.url;
    // The credentials go only into this local copy of the address, encoded so that their own
    // characters cannot be taken for separators. The log and the status use entry_.url, which
    // stays without them. substr(7) skips the seven characters of the scheme, which is put back in
    // front.
    if (!entry_.user.empty() && url.rfind("rtsp://", 0) == 0)
      url = "rtsp://" + wire::PercentEncode(entry_.user) + ":" + wire::PercentEncode(entry_.password) + "@" +
            url.substr(7);
    // The context is allocated here rather than by avformat_open_input so that the interrupt
    // callback is already in place while the connection is being opened.
    AVFormatContext* fmt = avformat_alloc_context();
    fmt->interrupt_callback.callback = &SimDecodeWindow::Interrupt;
    fmt->interrupt_callback.opaque = this;
    AVDictionary* opts = nullptr;
    av_dict_set(&opts, "rtsp_transport", entry_.overTcp ? "tcp" : "udp", 0);
    av_dict_set(&opts, "timeout", "5000000", 0);
    SetState("connecting");
    int rc = avformat_open_input(&fmt, url.c_str(), nullptr, &opts);
    // The open call leaves the options it did not use in the dictionary, so it has to be freed
    // whether or not the open worked.
    av_dict_free(&opts);
    if (rc < 0) {
      SetState("failed: " + AvError(rc));
      if (!stop_) log_(who_ + ": cannot open " + entry_.url + ": " + AvError(rc));
      return;  // fmt is freed by a failed open
    }
    AVCodecContext* dec = nullptr;
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    int video = -1;
    if (avformat_find_stream_info(fmt, nullptr) >= 0)
      video = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    // video stays -1 when the stream information cannot be read or holds no video, and then there
    // is no codec either.
    const AVCodec* codec = video >= 0 ? avcodec_find_decoder(fmt->streams[video]->codecpar->codec_id) : nullptr;
    if (codec) {
      dec = avcodec_alloc_context3(codec);
      avcodec_parameters_to_context(dec, fmt->streams[video]->codecpar);
      dec->thread_count = 1;
      // A failed open frees the context and sets dec to null, so the one test below covers a
      // missing stream, an unknown codec and a codec that does not open.
      if (avcodec_open2(dec, codec, nullptr) < 0) avcodec_free_context(&dec);
    }
    if (!dec) {
      SetState("failed: no video to decode");
    } else {
      SetState("decoding");
      while (!stop_ && av_read_frame(fmt, pkt) >= 0) {
        // Packets of other streams and packets the decoder refuses are skipped; neither ends the
        // session.
        if (pkt->stream_index == video && avcodec_send_packet(dec, pkt) >= 0) {
          // One packet may yield no picture or several, so the decoder is drained before the next
          // packet is sent.
          while (avcodec_receive_frame(dec, frame) >= 0) {
            // The old value is 0 just once in a window's life, so the size and the time are
            // recorded for the first picture only and not again after a reconnect.
            if ((*frames_)++ == 0) {
              firstPictureMs_ = MsSince(started_);
              width_ = frame->width;
              height_ = frame->height;
              log_(who_ + ": first picture of " + entry_.url + " (" + std::to_string(width_) + "x" +
                   std::to_string(height_) + ") after " + std::to_string(firstPictureMs_.load()) + " ms");
            }
            av_frame_unref(frame);
          }
        }
        av_packet_unref(pkt);
      }
      // The read loop also ends when the window is being stopped; that is not a loss and is not
      // logged.
      if (!stop_) {
        SetState("lost");
        log_(who_ + ": lost " + entry_.url + " after " + std::to_string(frames_->load()) + " pictures");
      }
    }
    // Every path past a successful open ends here. The FFmpeg free functions accept null, so a
    // missing decoder needs no special case.
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&dec);
    avformat_close_input(&fmt);
  }

  const SimPlayEntry entry_;
  const SimDecoder::LogFn log_;
  const std::string who_;
  const Clock::time_point started_ = Clock::now();
  std::atomic<bool> stop_{false};
  std::shared_ptr<std::atomic<long long>> frames_ = std::make_shared<std::atomic<long long>>(0);
  std::atomic<long long> firstPictureMs_{-1};
  std::atomic<int> width_{0};
  std::atomic<int> height_{0};
  mutable std::mutex mu_;
  std::string state_ = "connecting";
  std::thread thread_;
};

// steps may be left partly filled when a later entry is refused, so callers must use it only after
// true.
bool ParseSimPlayList(const std::string& xml, std::vector<SimPlayStep>& steps, std::string& reason) {
  TiXmlDocument doc;
  doc.Parse(xml.c_str());
  const TiXmlElement* root = doc.RootElement();
  if (doc.Error() || !root || std::strcmp(root->Value(), "PlayListConfig") != 0) {
    reason = "not a play list";
    return false;
  }
  steps.clear();
  int entries = 0;
  for (const TiXmlElement* s = root->FirstChildElement("SchemeEntry"); s; s = s->NextSiblingElement("SchemeEntry")) {
    SimPlayStep step;
    step.mode = s->Attribute("SchemeMode") ? s->Attribute("SchemeMode") : "0";
    int seconds = 0;
    // A PlayTime that is missing, not a number or below 1 becomes 30 seconds; one above a day is
    // cut to a day, so 90000 becomes 86400.
    if (s->QueryIntAttribute("PlayTime", &seconds) != TIXML_SUCCESS || seconds < 1) seconds = 30;
    step.seconds = std::min(seconds, 24 * 3600);
    for (const TiXmlElement* e = s->FirstChildElement("PlayEntry"); e; e = e->NextSiblingElement("PlayEntry")) {
      SimPlayEntry entry;
      int index = 0;
      e->QueryIntAttribute("PlayIndex", &index);
      // A missing PlayIndex leaves index at 0. With 16 windows, 0 and 1 both give window 0 and 16
      // gives window 15, so entry.window always fits windows_.
      if (index < 0 || index > kSimDecoderWindows) {
        reason = "window " + std::to_string(index) + " beyond this decoder's " + std::to_string(kSimDecoderWindows);
        return false;
      }
      entry.window = index == 0 ? 0 : index - 1;
      entry.url = e->Attribute("Url") ? e->Attribute("Url") : "";
      entry.user = e->Attribute("Username") ? e->Attribute("Username") : "";
      entry.password = e->Attribute("Password") ? e->Attribute("Password") : "";
      int tcp = 0;
      e->QueryIntAttribute("RtspOverTcp", &tcp);
      entry.overTcp = tcp != 0;
      if (entry.url.rfind("rtsp://", 0) != 0) {
        reason = "not an RTSP address";
        return false;
      }
      step.entries.push_back(std::move(entry));
      ++entries;
    }
    steps.push_back(std::move(step));
  }
  // Counted over the whole list: a step without entries is accepted as long as another step has
  // one, and shows blank windows for its time.
  if (entries == 0) {
    reason = "no camera in the play list";
    return false;
  }
  return true;
}

// windows_ gets its full size before the thread starts, since ShowStep indexes it directly.
SimDecoder::SimDecoder(std::string name, LogFn log) : name_(std::move(name)), log_(std::move(log)) {
  windows_.resize(kSimDecoderWindows);
  thread_ = std::thread([this] { Run(); });
}

SimDecoder::~SimDecoder() {
  {
    std::lock_guard lk(mu_);
    // Set under the lock so that the thread cannot miss it between testing its condition and going
    // to sleep. Run takes the windows down before it returns, so none of them is left to log
    // through this object after the join.
    stop_ = true;
  }
  cv_.notify_all();
  thread_.join();
}

long long SimDecoder::NowMs() const { return MsSince(start_); }

void SimDecoder::Log(const std::string& line) const {
  if (log_) log_("decoder " + name_ + ": " + line);
}

// Parses into a local list, so a refused one leaves the current show running. 0 means only that
// the list was queued; a stream that does not open shows up in the status and the log.
int SimDecoder::Play(const std::string& xml, std::string& reason) {
  std::vector<SimPlayStep> steps;
  if (!ParseSimPlayList(xml, steps, reason)) {
    Log("refused a play list: " + reason);
    return -1;
  }
  {
    std::lock_guard lk(mu_);
    next_ = std::move(steps);
  }
  cv_.notify_all();
  return 0;
}

void SimDecoder::Stop() {
  {
    std::lock_guard lk(mu_);
    // An empty list is the stop order. It shares the slot with Play, so whichever came last before
    // the thread wakes is the one carried out.
    next_ = std::vector<SimPlayStep>{};
  }
  cv_.notify_all();
}

void SimDecoder::StopWindows() {
  std::vector<std::shared_ptr<SimDecodeWindow>> old;
  {
    std::lock_guard lk(mu_);
    // The windows are moved out under the lock and destroyed after it is released, because joining
    // the workers can take time and StatusXml needs the same lock.
    old.swap(windows_);
    windows_.resize(kSimDecoderWindows);
  }
  old.clear();  // each worker stops and joins
}

// Must be called without mu_ held, as it takes the lock itself. All old windows are gone before
// the first new one starts, even when both steps show the same stream.
void SimDecoder::ShowStep(std::size_t step) {
  std::vector<SimPlayEntry> entries;
  {
    std::lock_guard lk(mu_);
    step_ = step;
    entries = steps_[step].entries;
  }
  StopWindows();
  for (const SimPlayEntry& e : entries) {
    auto w = std::make_shared<SimDecodeWindow>(
        e, [this](const std::string& line) { Log(line); }, "window " + std::to_string(e.window));
    std::lock_guard lk(mu_);
    windows_[e.window] = w;
    // Counts windows put on a stream, not steps: a step with four entries adds four. A new play
    // list does not reset it.
    ++switches_;
    history_.push_back(Switch{NowMs(), static_cast<int>(step), e.window, e.url, w->FramesCounter()});
    while (history_.size() > 64) history_.pop_front();
    Log("step " + std::to_string(step + 1) + "/" + std::to_string(steps_.size()) + ": window " +
        std::to_string(e.window) + " shows " + e.url);
  }
}

void SimDecoder::Run() {
  std::unique_lock lk(mu_);
  // max() means no deadline. A finite one is set only for lists of two or more steps, so the
  // modulo below never divides by zero.
  Clock::time_point stepEnd = Clock::time_point::max();
  while (!stop_) {
    if (stepEnd == Clock::time_point::max())
      cv_.wait(lk, [&] { return stop_ || next_; });
    else
      cv_.wait_until(lk, stepEnd, [&] { return stop_ || next_; });
    if (stop_) break;
    if (next_) {
      steps_ = std::move(*next_);
      next_.reset();
      playing_ = !steps_.empty();
      // The lock is released because StopWindows and ShowStep take it themselves. Reading steps_
      // without it is fine here, as only this thread changes it.
      lk.unlock();
      if (steps_.empty()) {
        StopWindows();
        Log("stopped");
        lk.lock();
        stepEnd = Clock::time_point::max();
        continue;
      }
      {
        std::lock_guard g(mu_);
        history_.clear();  // the status tells about the list now shown
      }
      Log("play list of " + std::to_string(steps_.size()) + " step(s)");
      ShowStep(0);
      lk.lock();
    } else if (Clock::now() >= stepEnd) {
      // Wraps to the first step after the last: with three steps, 2 is followed by 0.
      const std::size_t next = (step_ + 1) % steps_.size();
      lk.unlock();
      ShowStep(next);
      lk.lock();
    }
    // A list of one step shows it until told otherwise.
    stepEnd = steps_.size() > 1 ? Clock::now() + std::chrono::seconds(steps_[step_].seconds)
                                : Clock::time_point::max();
  }
  lk.unlock();
  StopWindows();
  std::lock_guard g(mu_);
  history_.clear();
}

// Step counts from 0 here, while the log counts from 1. LinkEndChild hands each element to root,
// which deletes it.
std::string SimDecoder::StatusXml() const {
  std::lock_guard lk(mu_);
  TiXmlElement root("RESPONSE_PARAM");
  root.SetAttribute("Playing", playing_ ? 1 : 0);
  root.SetAttribute("Steps", static_cast<int>(playing_ ? steps_.size() : 0));
  root.SetAttribute("Step", static_cast<int>(playing_ ? step_ : 0));
  root.SetAttribute("Switches", switches_);
  for (std::size_t i = 0; i < windows_.size(); ++i) {
    const auto& w = windows_[i];
    if (!w) continue;
    auto* e = new TiXmlElement("Window");
    e->SetAttribute("Index", static_cast<int>(i));
    e->SetAttribute("Url", w->Entry().url);
    e->SetAttribute("State", w->State());
    e->SetAttribute("Frames", std::to_string(w->Frames()));
    e->SetAttribute("Width", w->Width());
    e->SetAttribute("Height", w->Height());
    e->SetAttribute("SinceMs", std::to_string(w->SinceMs()));
    e->SetAttribute("FirstPictureMs", std::to_string(w->FirstPictureMs()));
    root.LinkEndChild(e);
  }
  for (const Switch& s : history_) {
    auto* e = new TiXmlElement("Switch");
    e->SetAttribute("AtMs", std::to_string(s.atMs));
    e->SetAttribute("Step", s.step);
    e->SetAttribute("Window", s.window);
    e->SetAttribute("Url", s.url);
    e->SetAttribute("Frames", std::to_string(s.frames ? s.frames->load() : 0));
    root.LinkEndChild(e);
  }
  TiXmlPrinter p;
  p.SetIndent("");
  p.SetLineBreak("");
  root.Accept(&p);
  return p.Str();
}
