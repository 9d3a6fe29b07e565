#include "components/streampull/PullStream.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
}

#include "components/media/Decoder.h"
#include "components/streampull/IStreamPull.h"
#include "components/streampull/StreamPullLog.h"

namespace streampull {

namespace {

double NowMs() {
  using namespace std::chrono;
  return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

// The clock of the read deadlines. FFmpeg asks the interrupt callback many
// times per packet (at every read of the RTSP connection), so it reads the
// coarse clock, a few ms fine, which is plenty for deadlines of seconds.
std::int64_t NowMsInt() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
  return std::int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

std::string ErrorText(int rc) {
  char buf[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(rc, buf, sizeof buf);
  return buf;
}

}  // namespace

PullStream::PullStream(int id, StreamTarget target, int transport, PullTimings timings, EventFn events)
    : id_(id), target_(std::move(target)), transport_(transport), timings_(timings), events_(std::move(events)) {}

PullStream::~PullStream() {
  if (thread_.joinable()) thread_.detach();  // only reached on the stream's own thread
}

void PullStream::Start() {
  if (!target_.supported) {
    Log(kLogError, "Stream %d: %s (%s); the stream stays off line.", id_, target_.reason.c_str(),
        target_.logUrl.c_str());
    PostStatus(kStreamStatusOffline);
    std::lock_guard<std::mutex> lock(waitMutex_);
    finished_ = true;
    return;
  }
  auto self = shared_from_this();
  thread_ = std::thread([self] {
    self->Run();
    std::lock_guard<std::mutex> lock(self->waitMutex_);
    self->finished_ = true;
    self->waitCv_.notify_all();
  });
}

void PullStream::RequestStop() {
  stop_ = true;
  {
    std::lock_guard<std::mutex> lock(waitMutex_);
    waitCv_.notify_all();
  }
  std::lock_guard<std::mutex> lock(mutex_);
  dataCv_.notify_all();
  lendCv_.notify_all();
}

bool PullStream::Join(int timeoutMs) {
  bool done;
  {
    std::unique_lock<std::mutex> lock(waitMutex_);
    done = waitCv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return finished_; });
  }
  if (thread_.joinable()) {
    if (done) {
      thread_.join();
    } else {
      Log(kLogWarning, "Stream %d: the pulling thread did not end in %d ms; it ends by itself.", id_, timeoutMs);
      thread_.detach();
    }
  }
  return done;
}

void PullStream::Pause(int ms) {
  std::unique_lock<std::mutex> lock(waitMutex_);
  waitCv_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stop_.load(); });
}

void PullStream::SetDeadline(int ms) { SetDeadlineAt(NowMsInt() + ms); }

void PullStream::SetDeadlineAt(std::int64_t atMs) {
  deadlinePassed_ = false;
  deadlineMs_ = atMs;
}

int PullStream::Interrupt(void* opaque) {
  auto* self = static_cast<PullStream*>(opaque);
  if (self->stop_ || self->cutRead_ || self->relayEnded_.load(std::memory_order_relaxed)) return 1;
  if (NowMsInt() <= self->deadlineMs_) return 0;
  self->deadlinePassed_ = true;
  return 1;
}

void PullStream::PostStatus(int status, const std::string& text) {
  media::MediaDescription none{};
  if (events_) events_(id_, EventKind::Status, status, none, text);
}

void PullStream::Run() {
  Log(kLogInfo, "Stream %d: pulling %s over %s.", id_, target_.logUrl.c_str(), transport_ ? "TCP" : "UDP");
  int pause = timings_.firstRetryPauseMs;
  int said = 0;  // the status last posted for this outage
  while (!stop_) {
    const bool wasOnline = Session();
    if (stop_) break;
    if (online_) {
      online_ = false;
      if (sessionCut_)  // the reader is going away, and the stream with it as a rule
        Log(kLogInfo, "Stream %d: a reader stopped in the middle of a read; reconnecting.", id_);
      else
        Log(kLogWarning, "Stream %d: lost %s; reconnecting.", id_, target_.logUrl.c_str());
      PostStatus(kStreamStatusOffline);
      said = kStreamStatusOffline;
    } else {
      // A device that answers "not found" is there but has no such stream:
      // said apart from a device that cannot be reached.
      const int status = notFound_ ? kStreamStatusNotFound : kStreamStatusOffline;
      if (said != status) PostStatus(status);
      said = status;
    }
    sessionCut_ = false;
    if (wasOnline) pause = timings_.firstRetryPauseMs;
    Pause(pause);
    pause = std::min(pause * 2, timings_.maxRetryPauseMs);
  }
  Log(kLogInfo, "Stream %d: pulling thread ends.", id_);
}

bool PullStream::SessionUrl(std::string& url) {
  if (target_.bySerial) {
    const StreamTarget::BySerial& b = *target_.bySerial;
    std::string address, reason;
    if (p2p::LookUpSerial(b.serial, address, reason)) {
      const StreamTarget found = TargetFromAddr(address, b.port, b.streamName, b.user, b.password);
      if (found.supported && !found.bySerial) {
        if (relayFailureLogged_ || openFailures_ == 0)
          Log(kLogInfo, "Stream %d: serial %s is at %s.", id_, b.serial.c_str(), found.logUrl.c_str());
        relayFailureLogged_ = false;
        url = found.url;
        return true;
      }
      reason = "the look-up gave no address";
    }
    if (!relayFailureLogged_)
      Log(kLogWarning, "Stream %d: the device of serial number %s cannot be found: %s", id_, b.serial.c_str(),
          reason.c_str());
    relayFailureLogged_ = true;
    return false;
  }
  if (!target_.p2p) {
    url = target_.url;
    return true;
  }
  std::weak_ptr<PullStream> weak = weak_from_this();
  auto bridge = std::make_shared<P2pBridge>(stop_, [weak](int result, const std::string& text) {
    auto self = weak.lock();
    if (!self) return;
    if (result != 0) Log(kLogWarning, "Stream %d: the device refused a PTZ command (%d).", self->id_, result);
    // The answer of a list request carries the list; other commands none.
    if (!text.empty()) self->PostStatus(kStreamStatusPtzAnswer, text);
  }, [weak] {
    // The relay ends the media connection with the control link as a rule;
    // one that does not loses the stream here, which then opens again.
    if (auto self = weak.lock()) self->relayEnded_ = true;
  });
  relayEnded_ = false;
  std::string reason;
  if (!bridge->Open(*target_.p2p, timings_.openTimeoutMs, reason, {target_.user, target_.password})) {
    if (!relayFailureLogged_ && !stop_)
      Log(kLogWarning, "Stream %d: no P2P relay connects %s: %s", id_, target_.logUrl.c_str(), reason.c_str());
    relayFailureLogged_ = true;
    return false;
  }
  if (relayFailureLogged_ || openFailures_ == 0)
    Log(kLogInfo, "Stream %d: %s goes through the relay %s.", id_, target_.p2p->devId.c_str(), bridge->Relay().c_str());
  relayFailureLogged_ = false;
  {
    std::lock_guard<std::mutex> lock(bridgeMutex_);
    bridge_ = bridge;
  }
  url = bridge->MediaUrl(target_.userinfo);
  return true;
}

void PullStream::CloseBridge() {
  std::shared_ptr<P2pBridge> bridge;
  {
    std::lock_guard<std::mutex> lock(bridgeMutex_);
    bridge.swap(bridge_);
  }
  if (bridge) bridge->Close();
}

int PullStream::SendPtz(const std::string& text) {
  std::lock_guard<std::mutex> lock(bridgeMutex_);
  return bridge_ ? bridge_->SendPtz(text) : -1;
}

bool PullStream::OpenInput(AVFormatContext** out, const std::string& url) {
  AVFormatContext* ctx = avformat_alloc_context();
  if (!ctx) return false;
  ctx->interrupt_callback.callback = &PullStream::Interrupt;
  ctx->interrupt_callback.opaque = this;
  AVDictionary* opts = nullptr;
  // A relayed stream has one connection: RTP goes inside it.
  av_dict_set(&opts, "rtsp_transport", transport_ || target_.p2p ? "tcp" : "udp", 0);
  av_dict_set(&opts, "timeout", std::to_string(std::int64_t(timings_.readTimeoutMs) * 1000).c_str(), 0);
  av_dict_set(&opts, "protocol_whitelist", "rtsp,rtp,tcp,udp", 0);
  SetDeadline(timings_.openTimeoutMs);
  const int rc = avformat_open_input(&ctx, url.c_str(), nullptr, &opts);
  av_dict_free(&opts);
  notFound_ = rc == AVERROR_HTTP_NOT_FOUND;
  if (rc < 0) {
    // Said once per outage, not at every attempt.
    // What ended the attempt: our deadline (the peer did not answer; FFmpeg
    // then reports the cut-off answer as invalid data) or the peer's error.
    if (!stop_ && openFailures_++ == 0) {
      if (deadlinePassed_)
        Log(kLogWarning, "Stream %d: cannot open %s: no answer within %d ms.", id_, target_.logUrl.c_str(),
            timings_.openTimeoutMs);
      else
        Log(kLogWarning, "Stream %d: cannot open %s: %s", id_, target_.logUrl.c_str(), ErrorText(rc).c_str());
    }
    return false;  // avformat_open_input frees the context on failure
  }
  openFailures_ = 0;
  *out = ctx;
  return true;
}

void PullStream::SetupStreams(AVFormatContext* ctx) {
  videoIndex_ = audioIndex_ = -1;
  videoCodec_ = VideoCodec::None;
  audioKind_ = media::AudioCodec::None;
  for (unsigned i = 0; i < ctx->nb_streams; ++i) {
    AVStream* st = ctx->streams[i];
    const AVCodecParameters* par = st->codecpar;
    if (videoIndex_ < 0 && par->codec_type == AVMEDIA_TYPE_VIDEO &&
        (par->codec_id == AV_CODEC_ID_H264 || par->codec_id == AV_CODEC_ID_MPEG4)) {
      videoIndex_ = static_cast<int>(i);
      videoCodec_ = par->codec_id == AV_CODEC_ID_H264 ? VideoCodec::H264 : VideoCodec::Mpeg4;
    } else if (audioIndex_ < 0 && par->codec_type == AVMEDIA_TYPE_AUDIO &&
               (par->codec_id == AV_CODEC_ID_PCM_MULAW || par->codec_id == AV_CODEC_ID_PCM_ALAW ||
                par->codec_id == AV_CODEC_ID_AAC)) {
      audioIndex_ = static_cast<int>(i);
      audioKind_ = par->codec_id == AV_CODEC_ID_PCM_MULAW  ? media::AudioCodec::G711Mulaw
                   : par->codec_id == AV_CODEC_ID_PCM_ALAW ? media::AudioCodec::G711Alaw
                                                           : media::AudioCodec::Aac;
    }
  }
  for (unsigned i = 0; i < ctx->nb_streams; ++i) {
    const int idx = static_cast<int>(i);
    ctx->streams[i]->discard = (idx == videoIndex_ || idx == audioIndex_) ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
  }
  codecData_.clear();
  audioConfig_.clear();
  sdpFrameRate_ = sdpBitRate_ = 0;
  if (videoIndex_ >= 0) {
    const AVStream* st = ctx->streams[videoIndex_];
    const AVCodecParameters* par = st->codecpar;
    if (par->extradata && par->extradata_size > 0)
      codecData_ = ExtractCodecData(videoCodec_, par->extradata, static_cast<size_t>(par->extradata_size));
    if (st->avg_frame_rate.num > 0 && st->avg_frame_rate.den > 0)
      sdpFrameRate_ = static_cast<int>(std::lround(av_q2d(st->avg_frame_rate)));
    if (par->bit_rate > 0 && par->bit_rate < INT32_MAX) sdpBitRate_ = static_cast<int>(par->bit_rate);
  }
  if (audioIndex_ >= 0) {
    const AVCodecParameters* par = ctx->streams[audioIndex_]->codecpar;
    audioRate_ = par->sample_rate > 0 ? par->sample_rate : 8000;
    audioChannels_ = par->ch_layout.nb_channels > 0 ? par->ch_layout.nb_channels : 1;
    if (par->extradata && par->extradata_size > 0)
      audioConfig_.assign(par->extradata, par->extradata + par->extradata_size);
  }
  assembler_.Reset(videoCodec_);
  described_ = false;
  describeFailures_ = 0;
}

bool PullStream::Session() {
  std::string url;
  if (!SessionUrl(url)) return false;
  if (!OpenInput(&ctx_, url)) {
    CloseBridge();
    return false;
  }
  SetupStreams(ctx_);
  if (videoIndex_ < 0) {
    Log(kLogWarning, "Stream %d: %s has no H.264 or MPEG-4 video.", id_, target_.logUrl.c_str());
    avformat_close_input(&ctx_);
    CloseBridge();
    return false;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    keyCache_.Restart();
  }
  pkt_ = av_packet_alloc();
  lastArrivalMs_ = NowMsInt();
  while (!stop_ && pkt_) {
    if (described_ && lendAsked_.load(std::memory_order_relaxed)) {
      if (!LendToReaders()) break;
    } else if (!ReadPacket()) {
      break;
    }
  }
  av_packet_free(&pkt_);
  avformat_close_input(&ctx_);
  CloseBridge();
  return online_;
}

bool PullStream::ReadPacket() {
  // The time-out counts from the last packet that arrived in time: when a
  // time-out ends a read, the demuxer still hands out what it held back (its
  // parser's last picture), and those packets must not start a new time-out.
  SetDeadlineAt(lastArrivalMs_ + (described_ ? timings_.readTimeoutMs : timings_.firstFrameTimeoutMs));
  const int rc = av_read_frame(ctx_, pkt_);
  if (rc < 0) {
    if (stop_) return false;
    if (cutRead_) {
      sessionCut_ = true;
      return false;
    }
    if (deadlinePassed_ || NowMsInt() > deadlineMs_)
      Log(kLogWarning, "Stream %d: no data from %s for %d ms.", id_, target_.logUrl.c_str(),
          described_ ? timings_.readTimeoutMs : timings_.firstFrameTimeoutMs);
    else
      Log(kLogWarning, "Stream %d: reading %s failed: %s", id_, target_.logUrl.c_str(), ErrorText(rc).c_str());
    return false;
  }
  const double now = NowMs();
  // Only a packet read before the deadline arrived. The socket's own
  // time-out (as long as ours, counted from the start of each socket read)
  // can end a read before our interrupt looks at the clock; the demuxer then
  // hands out, instead of the error, the picture its parser held back, whose
  // bytes came before the silence.
  const std::int64_t arrived = NowMsInt();
  if (!deadlinePassed_ && arrived <= deadlineMs_) lastArrivalMs_ = arrived;
  if (pkt_->stream_index == videoIndex_) {
    assembler_.Push(pkt_->data, static_cast<size_t>(pkt_->size), pkt_->pts == AV_NOPTS_VALUE ? INT64_MIN : pkt_->pts,
                    now, [this](AccessUnitAssembler::Unit&& u) { OnVideoUnit(std::move(u)); });
    if (assembler_.WaitsForNextPicture() && !splitLogged_) {
      splitLogged_ = true;
      Log(kLogInfo, "Stream %d: pictures arrive split over packets; each is handed over when the next begins.", id_);
    }
  } else if (pkt_->stream_index == audioIndex_ && described_) {
    OnAudio(pkt_->data, static_cast<size_t>(pkt_->size), now);
  }
  av_packet_unref(pkt_);
  return true;
}

bool PullStream::LendToReaders() {
  // The readers do not wake this thread when a read ends (that would cost
  // the very wake per picture the lending saves): the watch looks whether
  // the session went unread too long.
  LendWatch::Instance().Add(this);
  bool lost;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    lendAsked_ = false;
    if (!readers_.empty()) {  // else the reader that asked has left
      driver_ = Driver::Lent;
      sessionLost_ = false;
      lentIdleSinceMs_ = NowMsInt();
      dataCv_.notify_all();
      lendCv_.wait(lock, [this] {
        return driver_ == Driver::Lent && (stop_ || sessionLost_ || readers_.empty() || LentTooLongUnread());
      });
      driver_ = Driver::Thread;
    }
    lost = sessionLost_;
    sessionLost_ = false;
  }
  LendWatch::Instance().Remove(this);
  return !lost && !stop_;
}

bool PullStream::LentTooLongUnread() const {
  return driver_ == Driver::Lent && NowMsInt() - lentIdleSinceMs_ >= kTakeBackMs;
}

int PullStream::LookAtLentSession() {
  std::lock_guard<std::mutex> lock(mutex_);
  // A reader reading now starts the time anew when its read ends.
  if (driver_ != Driver::Lent) return int(kTakeBackMs);
  const std::int64_t left = lentIdleSinceMs_ + kTakeBackMs - NowMsInt();
  if (left > 0) return int(left);
  lendCv_.notify_all();
  return LendWatch::kLookEveryMs;
}

bool PullStream::ReadForReader(std::chrono::steady_clock::time_point until) {
  while (!stop_) {
    woke_ = false;
    if (!ReadPacket()) return false;
    if (woke_ || std::chrono::steady_clock::now() >= until) return true;
  }
  return false;
}

bool PullStream::Describe(const std::uint8_t* data, size_t size) {
  // The picture size and rate of the first key frame, from the media layer's
  // decoder (which reads them from the parameter sets the frame carries).
  media::Decoder dec;
  std::string reason;
  const media::Decoder::Open opened = dec.OpenVideo(videoCodec_, reason);
  if (opened == media::Decoder::Open::Unsupported) return false;
  if (opened == media::Decoder::Open::Ok && dec.Send(data, size, true, AV_NOPTS_VALUE)) dec.SendEnd();
  dec.Skip();
  const int width = dec.Width(), height = dec.Height();
  const double rate = dec.FrameRate();
  if (width <= 0 || height <= 0) {
    if (describeFailures_++ == 0)
      Log(kLogWarning, "Stream %d: the first key frame gives no picture size; waiting for the next.", id_);
    return false;
  }
  int fps = rate > 0 ? static_cast<int>(std::lround(rate)) : 0;
  if (fps <= 0 || fps > 240) fps = sdpFrameRate_;
  if (fps <= 0 || fps > 240) fps = 25;

  media::MediaDescription& d = desc_;
  media::Clear(d);
  media::SetText(d.codecTag, media::kCodecTag);
  d.videoPresent = 1;
  media::SetText(d.video.codec, media::VideoCodecName(videoCodec_));
  d.video.width = width;
  d.video.height = height;
  d.video.frameRate = fps;
  d.video.bitRate = sdpBitRate_;
  if (codecData_.size() <= sizeof d.video.codecData) {
    std::memcpy(d.video.codecData, codecData_.data(), codecData_.size());
    d.video.codecDataLen = static_cast<std::int32_t>(codecData_.size());
  } else {
    Log(kLogWarning, "Stream %d: codec data of %zu bytes does not fit the description.", id_, codecData_.size());
  }
  if (audioKind_ != media::AudioCodec::None) {
    d.audioPresent = 1;
    media::SetText(d.audio.codec, media::AudioCodecName(audioKind_));
    d.audio.sampleRate = audioRate_;
    d.audio.bitsPerSample = 16;
    d.audio.channels = audioChannels_;
    d.audio.fifthValue = 8;
    d.audio.bitRate = audioKind_ == media::AudioCodec::Aac ? 0 : audioRate_ * 8 * audioChannels_;
  }
  return true;
}

void PullStream::OnVideoUnit(AccessUnitAssembler::Unit&& unit) {
  if (!described_) {
    if (!unit.key) return;  // nothing decodes before the first key frame
    if (codecData_.empty()) codecData_ = ExtractCodecData(videoCodec_, unit.Bytes(), unit.Size());
    if (codecData_.empty()) return;
  }
  auto frame = std::make_shared<Frame>();
  if (unit.key && videoCodec_ == VideoCodec::H264) {
    // Every key frame starts with its parameter sets, so that a reader (a
    // render, a record file) can start at any key frame and finds them first.
    frame->data = unit.hasParameterSets ? ExtractCodecData(videoCodec_, unit.Bytes(), unit.Size()) : codecData_;
    frame->data.reserve(frame->data.size() + unit.Size());
    ForEachUnit(unit.Bytes(), unit.Size(), [&](const std::uint8_t* u, size_t n) {
      const int type = u[0] & 0x1f;
      if (type == 7 || type == 8) return;
      static const std::uint8_t startCode[4] = {0, 0, 0, 1};
      frame->data.insert(frame->data.end(), startCode, startCode + 4);
      frame->data.insert(frame->data.end(), u, u + n);
    });
  } else if (unit.key && !unit.hasParameterSets && !codecData_.empty()) {
    frame->data = codecData_;
    frame->data.insert(frame->data.end(), unit.Bytes(), unit.Bytes() + unit.Size());
  } else if (!unit.packet) {
    frame->data = std::move(unit.data);
  } else if (!HoldPacket(*frame, unit.packet, unit.packetSize)) {
    frame->data.assign(unit.packet, unit.packet + unit.packetSize);
  }
  if (!described_) {
    // Described from the key frame as the readers get it: parameter sets
    // first.
    if (!Describe(frame->Bytes(), frame->Size())) return;
    described_ = true;
    online_ = true;
    Log(kLogInfo, "Stream %d: on line, %s %dx%d at %d fps%s.", id_, desc_.video.codec, desc_.video.width,
        desc_.video.height, desc_.video.frameRate, desc_.audioPresent ? ", with audio" : "");
    PostStatus(kStreamStatusOnline);
    if (events_) events_(id_, EventKind::Description, 0, desc_, std::string());
  }
  frame->key = unit.key;
  frame->timeMs = unit.timeMs;
  Deliver(std::move(frame), true);
}

bool PullStream::HoldPacket(Frame& frame, const std::uint8_t* bytes, size_t size) {
  // The picture is the packet being read, which its buffer keeps alive: the
  // frame takes the packet's reference to it (the packet is only let go of
  // after this), as long as the bytes lie inside it.
  AVBufferRef* buf = pkt_ ? pkt_->buf : nullptr;
  if (!buf || bytes < buf->data || size > buf->size || size_t(bytes - buf->data) > buf->size - size) return false;
  frame.held.reset(buf);
  pkt_->buf = nullptr;
  frame.heldBytes = bytes;
  frame.heldSize = size;
  return true;
}

void ReleaseBuffer::operator()(AVBufferRef* buffer) const { av_buffer_unref(&buffer); }

void PullStream::OnAudio(const std::uint8_t* data, size_t size, double timeMs) {
  if (size == 0) return;
  auto frame = std::make_shared<Frame>();
  if (audioKind_ == media::AudioCodec::Aac) {
    // The audio block has no room for the AAC configuration: each frame
    // carries it in an ADTS header instead.
    frame->data = AdtsFrame(data, size, audioConfig_.data(), audioConfig_.size(), audioRate_, audioChannels_);
  } else {
    frame->data.assign(data, data + size);
  }
  frame->key = true;
  frame->timeMs = timeMs;
  Deliver(std::move(frame), false);
}

void PullStream::Deliver(FramePtr frame, bool video) {
  bool wake = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (video) {
      if (frame->key) keyCache_.Clear();
      keyCache_.Push(frame);
      lastVideoMs_ = frame->timeMs;
    }
    // Sound alone does not wake a reader while pictures flow: it is read with
    // the next picture (at most a picture's interval later, well inside the
    // sound buffer), which spares a wake per sound packet. It wakes the reader
    // when pictures stopped coming or sound piles up.
    const bool soundWakes = !video && (frame->timeMs - lastVideoMs_ > kSoundAloneMs);
    for (auto& [id, reader] : readers_) {
      FrameQueue& q = video ? reader.video : reader.audio;
      if (q.Push(frame)) wake = wake || video || soundWakes || q.Size() >= kSoundWakeCount;
    }
  }
  // Woken after the lock is let go, so that the reader does not wake only to
  // wait for it. A reader reading the session itself is not waiting: it
  // learns of the frame through woke_.
  if (wake) {
    woke_ = true;
    dataCv_.notify_all();
  }
}

int PullStream::RegisterReader(int readerId) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto [it, added] = readers_.try_emplace(readerId);
  it->second.stopped = false;
  if (added) {
    // A new reader starts at the last key frame rather than waiting for the next.
    for (const FramePtr& f : keyCache_.Frames()) it->second.video.Push(f);
  }
  return 0;
}

int PullStream::UnregisterReader(int readerId) {
  std::lock_guard<std::mutex> lock(mutex_);
  dataCv_.notify_all();
  const bool found = readers_.erase(readerId) != 0;
  if (readers_.empty()) lendCv_.notify_all();  // the lent session goes back to the thread
  return found ? 0 : -1;
}

int PullStream::WaitForFrame(int readerId, int timeoutMs) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  std::unique_lock<std::mutex> lock(mutex_);
  if (readers_.find(readerId) == readers_.end()) return -2;
  // Looked up each time: another thread may unregister the reader meanwhile.
  auto waiting = [&] {
    auto it = readers_.find(readerId);
    return it != readers_.end() && (it->second.video.Size() > 0 || it->second.audio.Size() > 0);
  };
  auto ended = [&] {
    auto it = readers_.find(readerId);
    return stop_.load() || it == readers_.end() || it->second.stopped;
  };
  for (;;) {
    if (waiting()) return 0;
    if (ended()) return 1;
    if (driver_ == Driver::Lent && !sessionLost_) {
      driver_ = Driver::Reader;
      drivingReader_ = readerId;
      lock.unlock();
      const bool ok = ReadForReader(until);
      lock.lock();
      driver_ = Driver::Lent;
      cutRead_ = false;
      lentIdleSinceMs_ = NowMsInt();
      if (!ok) sessionLost_ = true;
      // What came while this reader read (a stop, the last reader leaving)
      // is for the stream's thread to act on now, not at the watch's look.
      if (!ok || stop_ || readers_.empty()) lendCv_.notify_all();
      return waiting() ? 0 : 1;
    }
    if (driver_ == Driver::Thread) lendAsked_ = true;
    const bool woken = dataCv_.wait_until(
        lock, until, [&] { return waiting() || ended() || (driver_ == Driver::Lent && !sessionLost_); });
    if (!woken) return 1;
  }
}

int PullStream::StopWaiting(int readerId) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = readers_.find(readerId);
  if (it == readers_.end()) return -2;
  it->second.stopped = true;
  dataCv_.notify_all();
  // Its read of the session ends at the interrupt's next look, which may
  // leave a packet half read: that session is given up (see Run).
  if (driver_ == Driver::Reader && drivingReader_ == readerId) cutRead_ = true;
  return 0;
}

int PullStream::Read(bool video, int readerId, unsigned char* buffer, int* len, unsigned char* info, int* infoLen) {
  FramePtr frame;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = readers_.find(readerId);
    if (it == readers_.end()) return -2;
    frame = (video ? it->second.video : it->second.audio).Pop();
    if (!frame) return -3;
    if (frame->Size() > static_cast<size_t>(*len)) {
      if (!oversizeLogged_)
        Log(kLogWarning, "Stream %d: a frame of %zu bytes exceeds the reader's buffer of %d; dropped.", id_,
            frame->Size(), *len);
      oversizeLogged_ = true;
      return -4;
    }
  }
  std::memcpy(buffer, frame->Bytes(), frame->Size());
  *len = static_cast<int>(frame->Size());
  media::FrameInfo fi{};
  fi.keyFrame = frame->key ? 1u : 0u;
  fi.timeMs = frame->timeMs;
  std::memcpy(info, &fi, sizeof fi);
  *infoLen = sizeof fi;
  return 0;
}

}  // namespace streampull
