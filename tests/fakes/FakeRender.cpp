/*
 * Gives the tested code a render that draws nothing but records what it is asked to do. A test
 * reaches it through FakeRenderFactory, whose hook builds each render and remembers the latest.
 * Frames pass through InputData, which counts them only between SetupDecoder and CloseDecoder for
 * their kind and only with the id from OpenRender.
 */
#include "fakes/FakeRender.h"

namespace fakes {

namespace {
std::atomic<int> g_live{0};
}

int FakeRender::LiveCount() { return g_live; }

FakeRender::FakeRender(QWidget* parent) {
  if (parent) {
    widget_ = new QWidget(parent);
    widget_->setGeometry(parent->rect());
    widget_->show();
  } else {
    ownWidget_ = std::make_unique<QWidget>();
    widget_ = ownWidget_.get();
  }
  widget_->setCursor(Qt::ArrowCursor);
  ++g_live;
}

FakeRender::~FakeRender() {
  // With a parent, Qt may have deleted the widget already; the QPointer is then null and the
  // delete does nothing. Without one, ownWidget_ frees it.
  if (!ownWidget_) delete widget_.data();
  --g_live;
}

int FakeRender::OpenRender(const char* name) {
  log.Add("OpenRender", name);
  // Shared by all FakeRenders, so two renders never get the same id.
  static std::atomic<int> next{1};
  renderId_ = next++;
  return renderId_;
}

int FakeRender::SetupDecoder(int kind, int renderId, const void*, int blockLen) {
  log.Add("SetupDecoder", kind, renderId, Bytes{blockLen});
  (kind == media::kKindVideo ? videoOpen_ : audioOpen_) = true;
  return static_cast<int>(log.Answer("SetupDecoder", 0));
}

int FakeRender::InputData(int kind, int renderId, const unsigned char*, int len,
                          const unsigned char*, int infoLen) {
  log.Add("InputData", kind, renderId, Bytes{len}, infoLen);
  // A frame for a decoder that is not open still gets 0; it is just not counted.
  if (released_ || renderId != renderId_) return -1;
  if (kind == media::kKindVideo && videoOpen_) ++videoFrames_;
  if (kind == media::kKindAudio && audioOpen_) ++audioFrames_;
  return 0;
}

int FakeRender::CloseDecoder(int kind, int renderId) {
  log.Add("CloseDecoder", kind, renderId);
  (kind == media::kKindVideo ? videoOpen_ : audioOpen_) = false;
  return 0;
}

int FakeRender::ReleaseRender(int renderId) {
  log.Add("ReleaseRender", renderId);
  released_ = true;
  return 0;
}

int FakeRender::SetSound(int renderId, int on) {
  log.Add("SetSound", renderId, on);
  return static_cast<int>(log.Answer("SetSound", 0));
}

int FakeRender::SetMouseMode(int renderId, int mode) {
  log.Add("SetMouseMode", renderId, mode);
  return 0;
}

void FakeRender::SetShowLastFrame(int show) { log.Add("SetShowLastFrame", show); }

int FakeRender::Snapshot(int renderId, int format, const char* pathPrefix) {
  log.Add("Snapshot", renderId, format, pathPrefix);
  // A prefix "/tmp/a" gives "/tmp/a-snap.jpg"; a failed snapshot or null prefix clears the earlier
  // path.
  lastSnapshot = snapshotResult == 0 && pathPrefix ? std::string(pathPrefix) + "-snap.jpg" : std::string();
  return snapshotResult;
}

int FakeRender::SetRecordMark(int streamId, int shown) {
  log.Add("SetRecordMark", streamId, shown);
  return 0;
}

int FakeRender::SetFullDisplay(int fill) {
  log.Add("SetFullDisplay", fill);
  return 0;
}

int FakeRender::ReleaseWithoutWait() {
  log.Add("ReleaseWithoutWait");
  return 0;
}

int FakeRender::SetTalkState(int streamId, int state) {
  log.Add("SetTalkState", streamId, state);
  return static_cast<int>(log.Answer("SetTalkState", 0));
}

int FakeRender::Flip(int streamId, int mode) {
  log.Add("Flip", streamId, mode);
  return 0;
}

int FakeRender::SetBufferTick(int tickMs) {
  log.Add("SetBufferTick", tickMs);
  return 0;
}

int FakeRender::SetBufferCount(int count) {
  log.Add("SetBufferCount", count);
  return 0;
}

FakeRenderFactory::FakeRenderFactory() {
  // The hook captures this, so it must not outlive the factory; the destructor resets it for that
  // reason.
  RenderHook::Install([this](QWidget* parent) {
    auto r = std::make_unique<FakeRender>(parent);
    // Ownership goes to the caller, so last_ dangles once that render is destroyed.
    last_ = r.get();
    ++created_;
    return std::unique_ptr<IRender>(std::move(r));
  });
}

FakeRenderFactory::~FakeRenderFactory() { RenderHook::Reset(); }

}  // namespace fakes
