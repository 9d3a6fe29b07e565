#include "components/render/widgets/FfmpegRender.h"

#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstring>

extern "C" {
#include <libavcodec/defs.h>
#include <libavcodec/packet.h>
#include <libavutil/frame.h>
#include <libavutil/mem.h>
}

#include "components/blocks/FixedText.h"
#include "components/render/widgets/PaintClock.h"
#include "components/render/RenderLog.h"
#include "components/render/SnapshotWriter.h"

namespace render {

namespace {

std::atomic<int> g_nextRenderId{1};
constexpr int kMaxQueuedVideo = 300;  // beyond this the queue starts over at a key frame
constexpr int kMaxQueuedAudio = 100;
// A video frame that reached InputData within this many ms of its arrival is
// current (the caller keeps up) and may be decoded on the caller's thread.
constexpr double kCurrentWithinMs = 80;

double NowMs() {
  using namespace std::chrono;
  return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

// Copies a fixed text field that may lack its terminator.

}  // namespace

void FfmpegRender::PacketFree::operator()(AVPacket* p) const { av_packet_free(&p); }

FfmpegRender::FfmpegRender(QWidget* parent)
    : state_(std::make_shared<RenderState>()),
      widget_(new RenderWidget(parent, state_)),
      window_(widget_.data()),
      context_(std::make_unique<QObject>()) {
  state_->wake = [this] { Wake(); };
  lossTimer_ = new QTimer(context_.get());
  QObject::connect(lossTimer_, &QTimer::timeout, context_.get(), [this] { CheckLoss(); });
  lossTimer_->start(1000);
}

FfmpegRender::~FfmpegRender() {
  state_->wake = nullptr;
  released_ = true;
  StopThread();
  context_.reset();
  {
    std::lock_guard<std::mutex> lock(decoderMutex_);
    FreeVideoDecoder();
    FreeAudioDecoder();
  }
  sound_.Stop();
  av_frame_free(&decoded_);
  delete widget_.data();
}

QWidget* FfmpegRender::Widget() { return widget_.data(); }

int FfmpegRender::OpenRender(const char* name) {
  if (renderId_ == 0) {
    renderId_ = g_nextRenderId++;
    stop_ = false;
    thread_ = std::thread([this] { DecodeLoop(); });
    Log(kLogInfo, "Render %d opened (%s).", renderId_, name ? name : "");
  }
  return renderId_;
}

int FfmpegRender::Refuse(media::Decoder::Open result, const std::string& reason) {
  Log(kLogError, "Render %d: %s.", renderId_, reason.c_str());
  return result == media::Decoder::Open::Unsupported ? -2 : -3;
}

int FfmpegRender::SetupDecoder(int kind, int renderId, const void* block, int blockLen) {
  if (renderId != renderId_ || renderId_ == 0 || released_ || !block) return -1;
  if (kind == media::kKindVideo) {
    if (blockLen < media::kVideoParamsSize) return -1;
    media::VideoParams p;
    std::memcpy(&p, block, sizeof p);
    const std::string codecName = fixedtext::Text(p.codec);
    auto d = std::make_unique<media::Decoder>();
    std::string reason;
    const media::Decoder::Open r = d->OpenVideo(p, reason);
    if (r != media::Decoder::Open::Ok) return Refuse(r, reason);
    {
      std::lock_guard<std::mutex> lock(decoderMutex_);
      video_ = std::move(d);
    }
    {
      std::lock_guard<std::mutex> lock(queueMutex_);
      videoWaitKey_ = true;  // a new decoder starts at a key frame
    }
    // How many decoded pictures may wait for their paint: the newest and
    // as many before it as the screen refreshes in one picture period.
    const int fps = p.frameRate > 0 && p.frameRate <= 240 ? p.frameRate : 25;
    maxWaiting_ = std::max(2, 1 + 1000 / fps / std::max(1, PaintClock::Instance().IntervalMs()));
    Log(kLogInfo, "Render %d: video decoder %s %dx%d.", renderId_, codecName.c_str(), p.width, p.height);
    return 0;
  }
  if (kind == media::kKindAudio) {
    if (blockLen < media::kAudioParamsSize) return -1;
    media::AudioParams p;
    std::memcpy(&p, block, sizeof p);
    const std::string codecName = fixedtext::Text(p.codec);
    auto d = std::make_unique<media::Decoder>();
    std::string reason;
    const media::Decoder::Open r = d->OpenAudio(p, reason);
    if (r != media::Decoder::Open::Ok) return Refuse(r, reason);
    {
      std::lock_guard<std::mutex> lock(decoderMutex_);
      audio_ = std::move(d);
      audioParams_ = p;
    }
    if (soundOn_) sound_.Start(p.sampleRate, p.channels, bufferTickMs_);
    Log(kLogInfo, "Render %d: audio decoder %s %d Hz.", renderId_, codecName.c_str(), p.sampleRate);
    return 0;
  }
  return -1;
}

int FfmpegRender::InputData(int kind, int renderId, const unsigned char* data, int len, const unsigned char* info,
                            int infoLen) {
  if (released_ || renderId != renderId_ || renderId_ == 0 || !data || len <= 0) return -1;
  if (kind != media::kKindVideo && kind != media::kKindAudio) return -1;
  if (kind == media::kKindAudio && !soundOn_) return 0;  // silent: not decoded at all
  bool key = false;
  bool current = false;  // arrived within kCurrentWithinMs
  if (info && infoLen >= media::kFrameInfoSize) {
    media::FrameInfo fi;
    std::memcpy(&fi, info, sizeof fi);
    key = fi.keyFrame != 0;
    const double age = NowMs() - fi.timeMs;
    current = age >= 0 && age <= kCurrentWithinMs;
  }
  PacketPtr packet = TakePacket(data, len);
  if (!packet) return -1;
  if (key) packet->flags |= AV_PKT_FLAG_KEY;
  {
    std::unique_lock<std::mutex> lock(queueMutex_);
    if (kind == media::kKindVideo) {
      if (videoWaitKey_ && !key) return 0;
      videoWaitKey_ = false;
      if (current && !busy_ && queue_.empty() && !stop_) {
        // Nothing waits and the frame is current: decoded here at once, which
        // spares the hand-over to the decode thread. A caller that is behind
        // queues instead, where the queue's skip to the newest key frame
        // keeps the picture live.
        busy_ = true;
        lock.unlock();
        DecodeHere(Item{kind, key, std::move(packet)});
        return 0;
      }
      queue_.push_back({kind, key, std::move(packet)});
      ++queuedVideo_;
      TrimVideoQueue();
    } else {
      queue_.push_back({kind, key, std::move(packet)});
      if (++queuedAudio_ > kMaxQueuedAudio) {
        auto it = std::find_if(queue_.begin(), queue_.end(), [](const Item& i) { return i.kind == media::kKindAudio; });
        queue_.erase(it);
        --queuedAudio_;
      }
    }
  }
  queueCv_.notify_one();
  return 0;
}

void FfmpegRender::DecodeHere(Item item) {
  {
    std::lock_guard<std::mutex> lock(decoderMutex_);
    DecodeVideo(item);
  }
  bool more;
  {
    std::lock_guard<std::mutex> lock(queueMutex_);
    GiveBack(std::move(item.packet));
    busy_ = false;
    more = !queue_.empty() || convertWanted_;
  }
  if (more) queueCv_.notify_one();
}

FfmpegRender::PacketPtr FfmpegRender::TakePacket(const unsigned char* data, int len) {
  PacketPtr packet;
  {
    std::lock_guard<std::mutex> lock(queueMutex_);
    if (!sparePackets_.empty()) {
      packet = std::move(sparePackets_.back());
      sparePackets_.pop_back();
    }
  }
  AVBufferRef* buf = packet ? packet->buf : nullptr;
  if (buf && av_buffer_is_writable(buf) && buf->size >= size_t(len) + AV_INPUT_BUFFER_PADDING_SIZE) {
    // Only the buffer is kept: the packet starts over as a new one.
    packet->buf = nullptr;
    av_packet_unref(packet.get());
    packet->buf = buf;
    packet->data = buf->data;
    packet->size = len;
  } else {
    if (!packet) packet.reset(av_packet_alloc());
    if (!packet) return nullptr;
    av_packet_unref(packet.get());
    // Room for somewhat larger pictures than this one, so that the buffer
    // serves the next ones too.
    const int room = std::max(len, std::min(len + len / 2, 1 << 21));
    if (av_new_packet(packet.get(), room) != 0) return nullptr;
    packet->size = len;
  }
  std::memcpy(packet->data, data, size_t(len));
  std::memset(packet->data + len, 0, AV_INPUT_BUFFER_PADDING_SIZE);
  return packet;
}

void FfmpegRender::GiveBack(PacketPtr packet) {
  constexpr size_t kMaxSpare = 4;
  if (!packet) return;
  if (sparePackets_.size() < kMaxSpare) sparePackets_.push_back(std::move(packet));
}

void FfmpegRender::TrimVideoQueue() {
  if (queuedVideo_ > kMaxQueuedVideo) {
    // Far behind: start over at the next key frame.
    queue_.erase(std::remove_if(queue_.begin(), queue_.end(), [](const Item& i) { return i.kind == media::kKindVideo; }),
                 queue_.end());
    skippedFrames_ += std::uint64_t(queuedVideo_);
    queuedVideo_ = 0;
    videoWaitKey_ = true;
    return;
  }
  if (queuedVideo_ <= bufferCount_) return;
  // Behind: skip to the newest waiting key frame, if a later one waits.
  auto lastKey = std::find_if(queue_.rbegin(), queue_.rend(),
                              [](const Item& i) { return i.kind == media::kKindVideo && i.key; });
  if (lastKey == queue_.rend()) return;
  const auto keyPos = lastKey.base() - 1;
  const auto before = std::count_if(queue_.begin(), keyPos, [](const Item& i) { return i.kind == media::kKindVideo; });
  if (before == 0) return;
  auto end = std::remove_if(queue_.begin(), keyPos, [](const Item& i) { return i.kind == media::kKindVideo; });
  queue_.erase(end, keyPos);
  queuedVideo_ -= int(before);
  skippedFrames_ += std::uint64_t(before);
}

void FfmpegRender::Wake() {
  {
    std::lock_guard<std::mutex> lock(queueMutex_);
    convertWanted_ = true;
  }
  queueCv_.notify_one();
}

void FfmpegRender::DecodeLoop() {
  while (true) {
    Item item;
    {
      std::unique_lock<std::mutex> lock(queueMutex_);
      queueCv_.wait(lock, [this] { return stop_ || (!busy_ && (!queue_.empty() || convertWanted_)); });
      if (stop_) return;
      busy_ = true;
      if (convertWanted_) {
        convertWanted_ = false;
        lock.unlock();
        ConvertForWindow();
        lock.lock();
        busy_ = false;
        continue;
      }
      item = std::move(queue_.front());
      queue_.pop_front();
      (item.kind == media::kKindVideo ? queuedVideo_ : queuedAudio_)--;
    }
    {
      std::lock_guard<std::mutex> lock(decoderMutex_);
      if (item.kind == media::kKindVideo)
        DecodeVideo(item);
      else
        DecodeAudio(item);
    }
    std::lock_guard<std::mutex> lock(queueMutex_);
    GiveBack(std::move(item.packet));
    busy_ = false;
  }
}

void FfmpegRender::DecodeVideo(const Item& item) {
  if (!video_) return;
  if (!decoded_ && !(decoded_ = av_frame_alloc())) return;
  AVFrame* frame = decoded_;
  video_->Send(item.packet.get());
  while (video_->Receive(frame) > 0) {
    const int width = frame->width, height = frame->height;
    // The new picture is converted (when the window painted the last image
    // and no older picture waits, or its view changed) from the decoder's
    // reference, before it is published: no second reference is taken for
    // the scaler (allocations per picture), and the picture and its image
    // are published together. Otherwise it waits for the window's paint.
    QRect target;
    QRectF zoom;
    bool convert, converted = false, convertWaiting = false;
    // Under the state's lock: the picture becomes the newest, with its image
    // when it was converted.
    auto publish = [&] {
      av_frame_unref(state_->picture);
      av_frame_move_ref(state_->picture, frame);
      ++state_->serial;
      state_->pictureTimeMs = NowMs();
      if (converted) {
        DropAllWaiting(state_->serial);  // older than this picture (the view changed while they waited)
        std::swap(state_->image, spare_);
        state_->imageTarget = target;
        state_->imageSerial = state_->serial;
        state_->imageTaken = false;
      }
    };
    {
      std::lock_guard<std::mutex> lock(state_->mutex);
      convert = !state_->area.isEmpty() &&
                ((state_->imageTaken && state_->waiting.empty()) || state_->viewChanged);
      if (convert) {
        zoom = state_->zoom;
        target = TargetRect(state_->area, state_->fill, zoom, width, height);
        state_->viewChanged = false;
      } else {
        publish();  // nothing to convert now: one round of the lock
        if (!state_->area.isEmpty()) {
          Wait();
          convertWaiting = state_->imageTaken;  // the window is ready for the oldest
        }
      }
    }
    if (convert) {
      converted = scaler_.Convert(frame, zoom, target.size(), state_->mirror, state_->flipVertical, spare_);
      std::lock_guard<std::mutex> lock(state_->mutex);
      publish();
    }
    // Once: the log then shows that pictures reach the pane, not only a stream.
    if (++decodedPictures_ == 1) Log(kLogInfo, "Render %d: first picture %dx%d.", renderId_, width, height);
    if (converted) {
      ++convertedPictures_;
      // Painted at the next screen refresh together with every other pane's.
      PaintClock::Instance().Request(window_);
    } else if (convertWaiting) {
      ConvertForWindow();
    }
  }
}

void FfmpegRender::Wait() {
  AVFrame* f = nullptr;
  if (!state_->spareFrames.empty()) {
    f = state_->spareFrames.back();
    state_->spareFrames.pop_back();
  } else if (!(f = av_frame_alloc())) {
    return;
  }
  if (av_frame_ref(f, state_->picture) < 0) {
    state_->spareFrames.push_back(f);
    return;
  }
  state_->waiting.push_back({f, state_->serial});
  DropLate();
}

void FfmpegRender::DropLate() {
  // Pictures wait in order while the window paints them one per screen
  // refresh. The oldest goes only when more wait than the refreshes of one
  // picture period paint: painting it would show the newest more than a
  // period late. The window then did not paint for about a period while
  // pictures kept coming (no CPU for the UI thread or the X server, or a
  // screen slower than the stream); a few pictures coming together all wait.
  const std::size_t most = std::size_t(maxWaiting_.load());
  while (state_->waiting.size() > most) {
    state_->DropWaiting();
    ++supersededPictures_;
  }
}

void FfmpegRender::DropAllWaiting(std::uint64_t converting) {
  for (const RenderState::Waiting& w : state_->waiting) supersededPictures_ += w.serial != converting;
  while (!state_->waiting.empty()) state_->DropWaiting();
}

void FfmpegRender::ConvertForWindow() {
  // The oldest waiting picture once the window painted the image before it;
  // else the shown picture again, for a window that painted the last image
  // after a newer picture came, or whose view changed. A picture decoded
  // while the window is hidden is never converted.
  AVFrame* frame = nullptr;
  bool waited = false;  // frame is a waiting picture's, handed back after
  QRect target;
  QRectF zoom;
  std::uint64_t serial;
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    if (state_->area.isEmpty()) return;
    if (!state_->imageTaken && !state_->viewChanged) return;
    DropLate();
    if (state_->imageTaken && !state_->waiting.empty()) {
      frame = state_->waiting.front().frame;
      serial = state_->waiting.front().serial;
      state_->waiting.pop_front();
      waited = true;
    } else {
      if (!state_->picture->data[0]) return;
      if (state_->imageSerial == state_->serial && !state_->viewChanged) return;
      DropAllWaiting(state_->serial);  // the newest is converted: older ones would come after it
      frame = av_frame_clone(state_->picture);
      serial = state_->serial;
    }
    zoom = state_->zoom;
    target = TargetRect(state_->area, state_->fill, zoom, frame ? frame->width : 0, frame ? frame->height : 0);
    state_->viewChanged = false;
  }
  if (!frame) return;
  const bool ok = scaler_.Convert(frame, zoom, target.size(), state_->mirror, state_->flipVertical, spare_);
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    if (waited) {
      av_frame_unref(frame);
      state_->spareFrames.push_back(frame);
    } else {
      av_frame_free(&frame);
    }
    if (!ok) return;
    if (state_->serial != serial && !state_->picture->data[0]) return;  // cleared meanwhile
    std::swap(state_->image, spare_);
    state_->imageTarget = target;
    state_->imageSerial = serial;
    state_->imageTaken = false;
  }
  ++convertedPictures_;
  // Painted at the next screen refresh together with every other pane's.
  PaintClock::Instance().Request(window_);
}

void FfmpegRender::DecodeAudio(const Item& item) {
  if (!audio_ || !soundOn_) return;
  pcm_.clear();
  audio_->Send(item.packet.get());
  audio_->ReceivePcm(pcm_);
  if (pcm_.empty()) return;
  sound_.Write(pcm_.data(), pcm_.size());
  decodedSamples_ += std::uint64_t(pcm_.size() / (2 * std::size_t(std::max(audio_->PcmChannels(), 1))));
}

void FfmpegRender::CheckLoss() {
  if (showLastFrame_) return;
  bool clear = false;
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    clear = state_->picture->data[0] && NowMs() - state_->pictureTimeMs > kLostAfterMs;
  }
  if (clear) {
    state_->Clear();
    if (widget_) widget_->update();
  }
}

void FfmpegRender::FreeVideoDecoder() { video_.reset(); }

void FfmpegRender::FreeAudioDecoder() { audio_.reset(); }

int FfmpegRender::CloseDecoder(int kind, int renderId) {
  if (renderId != renderId_ || renderId_ == 0) return -1;
  {
    std::lock_guard<std::mutex> lock(decoderMutex_);
    if (kind == media::kKindVideo)
      FreeVideoDecoder();
    else
      FreeAudioDecoder();
  }
  {
    std::lock_guard<std::mutex> lock(queueMutex_);
    queue_.erase(std::remove_if(queue_.begin(), queue_.end(), [kind](const Item& i) { return i.kind == kind; }),
                 queue_.end());
    (kind == media::kKindVideo ? queuedVideo_ : queuedAudio_) = 0;
  }
  if (kind == media::kKindVideo && !showLastFrame_) {
    state_->Clear();
    if (widget_) widget_->update();
  }
  if (kind == media::kKindAudio) sound_.Stop();
  return 0;
}

void FfmpegRender::StopThread() {
  {
    std::lock_guard<std::mutex> lock(queueMutex_);
    stop_ = true;
    queue_.clear();
    queuedVideo_ = queuedAudio_ = 0;
  }
  queueCv_.notify_all();
  if (thread_.joinable()) thread_.join();  // at most one frame's decoding away
}

int FfmpegRender::ReleaseRender(int renderId) {
  if (renderId != renderId_ || renderId_ == 0) return -1;
  released_ = true;
  StopThread();
  {
    std::lock_guard<std::mutex> lock(decoderMutex_);
    FreeVideoDecoder();
    FreeAudioDecoder();
  }
  sound_.Stop();
  if (!showLastFrame_) {
    state_->Clear();
    if (widget_) widget_->update();
  }
  Log(kLogInfo, "Render %d released.", renderId_);
  return 0;
}

int FfmpegRender::ReleaseWithoutWait() {
  // Drop what waits and take no more; ReleaseRender then ends at once.
  released_ = true;
  {
    std::lock_guard<std::mutex> lock(queueMutex_);
    stop_ = true;
    queue_.clear();
    queuedVideo_ = queuedAudio_ = 0;
  }
  queueCv_.notify_all();
  return 0;
}

int FfmpegRender::SetSound(int renderId, int on) {
  if (renderId != renderId_ || renderId_ == 0) return -1;
  soundOn_ = on != 0;
  if (soundOn_) {
    media::AudioParams p;
    {
      std::lock_guard<std::mutex> lock(decoderMutex_);
      p = audioParams_;
    }
    if (p.sampleRate > 0) sound_.Start(p.sampleRate, p.channels, bufferTickMs_);
  } else {
    sound_.Stop();
  }
  return 0;
}

int FfmpegRender::SetMouseMode(int renderId, int mode) {
  if (renderId != renderId_ || mode < kMouseModePointer || mode > kMouseModeMove || !widget_) return -1;
  widget_->SetMouseMode(mode);
  if (mode == kMouseModePointer) widget_->ResetZoom();  // back to the whole picture
  return 0;
}

void FfmpegRender::SetShowLastFrame(int show) { showLastFrame_ = show != 0; }

int FfmpegRender::Snapshot(int renderId, int format, const char* pathPrefix) {
  lastSnapshotPath_.clear();
  if (renderId != renderId_ || renderId_ == 0 || !pathPrefix || !*pathPrefix) {
    Log(kLogError, "Render %d: snapshot refused (render %d, no path).", renderId_, renderId);
    return -1;
  }
  if (format != kSnapshotYuv && format != kSnapshotJpg) format = kSnapshotBmp;
  AVFrame* frame = state_->TakeRef();
  if (!frame) {
    Log(kLogError, "Render %d: snapshot failed, no picture yet.", renderId_);
    return -2;
  }
  const std::string path = SnapshotFileName(pathPrefix, format);
  const int result = WriteSnapshot(frame, format, path);
  av_frame_free(&frame);
  if (result == 0) {
    lastSnapshotPath_ = path;
    Log(kLogInfo, "Render %d: snapshot written to %s.", renderId_, path.c_str());
  } else {
    Log(kLogError, "Render %d: snapshot failed, cannot write %s (%d).", renderId_, path.c_str(), result);
  }
  return result;
}

int FfmpegRender::SetRecordMark(int, int shown) {
  state_->recordMark = shown != 0;
  if (widget_) widget_->update();
  return 0;
}

int FfmpegRender::SetTalkState(int, int state) {
  state_->talkMark = state != 0;
  if (widget_) widget_->update();
  return 0;
}

int FfmpegRender::SetFullDisplay(int fill) {
  state_->fill = fill != 0;
  state_->ViewChanged();
  if (widget_) widget_->update();
  return 0;
}

int FfmpegRender::Flip(int, int mode) {
  if (mode == 2) {
    state_->flipVertical = !state_->flipVertical;
    state_->mirror = !state_->mirror;
  } else if (mode == 1) {
    state_->mirror = !state_->mirror;
  } else {
    return -1;
  }
  state_->ViewChanged();
  if (widget_) widget_->update();
  return 0;
}

int FfmpegRender::SetBufferTick(int tickMs) {
  bufferTickMs_ = std::clamp(tickMs, 50, 5000);
  return 0;
}

int FfmpegRender::SetBufferCount(int count) {
  bufferCount_ = std::clamp(count, 2, kMaxQueuedVideo);
  return 0;
}

}  // namespace render

std::unique_ptr<IRender> CreateRender(QWidget* parent) { return std::make_unique<render::FfmpegRender>(parent); }
