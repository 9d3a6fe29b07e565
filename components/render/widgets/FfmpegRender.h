#pragma once
// The FFmpeg render behind IRender: a video frame that is current and finds
// the decoder idle is decoded at once on InputData's caller (sparing a
// hand-over between threads per picture); any other frame is queued (any
// thread, never waits for queued frames) and decoded on the render's own
// thread. Whoever decodes converts the picture to be shown to the window's
// painted size;
// RenderWidget paints that image on the UI thread as it is, at the paint
// clock's next tick (one paint pass and flush per screen refresh for all panes).
// Pictures decoded before the window painted the last image wait, in order,
// one converted after each paint, unless more wait than one picture period's
// screen refreshes paint (see RenderState).
//
// Meanings this render gives to the settings:
// - SetBufferCount(n): when more than n video frames wait for the decoder,
//   it skips ahead to the newest waiting key frame (stays live).
// - SetBufferTick(ms): the most sound held between decoder and device.
// - Flip(id, 2) turns the picture upside down (again: back); Flip(id, 1)
//   mirrors it left to right.
// - SetShowLastFrame(0): the window turns black when the video decoder is
//   closed or no picture came for kLostAfterMs; otherwise the last picture stays.

#include <QPointer>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "components/blocks/MediaBlocks.h"
#include "components/media/Decoder.h"
#include "components/render/AudioOut.h"
#include "components/render/IRender.h"
#include "components/render/PictureScaler.h"
#include "components/render/RenderState.h"
#include "components/render/widgets/RenderWidget.h"

struct AVPacket;
class QTimer;

namespace render {

class FfmpegRender : public IRender {
 public:
  static constexpr int kLostAfterMs = 3000;

  explicit FfmpegRender(QWidget* parent);
  ~FfmpegRender() override;

  QWidget* Widget() override;
  int OpenRender(const char* name) override;
  int SetupDecoder(int kind, int renderId, const void* block, int blockLen) override;
  int InputData(int kind, int renderId, const unsigned char* data, int len, const unsigned char* info,
                int infoLen) override;
  int CloseDecoder(int kind, int renderId) override;
  int ReleaseRender(int renderId) override;
  int SetSound(int renderId, int on) override;
  int SetMouseMode(int renderId, int mode) override;
  void SetShowLastFrame(int show) override;
  int Snapshot(int renderId, int format, const char* pathPrefix) override;
  int SetRecordMark(int streamId, int shown) override;
  int SetFullDisplay(int fill) override;
  int ReleaseWithoutWait() override;
  int SetTalkState(int streamId, int state) override;
  int Flip(int streamId, int mode) override;
  int SetBufferTick(int tickMs) override;
  int SetBufferCount(int count) override;

  // The file of the last snapshot (empty when none was written).
  std::string LastSnapshotPath() const override { return lastSnapshotPath_; }
  // Pictures decoded and pictures converted for the window so far (for tests
  // and benchmarks).
  std::uint64_t DecodedPictures() const { return decodedPictures_; }
  std::uint64_t ConvertedPictures() const { return convertedPictures_; }
  // Distinct pictures the window painted so far.
  std::uint64_t ShownPictures() const { return state_->shownPictures; }
  // Pictures decoded and never painted (more waited than one picture
  // period's screen refreshes paint, or the view changed while they waited);
  // and video frames dropped undecoded from the queue (the decoder was too
  // far behind).
  std::uint64_t SupersededPictures() const { return supersededPictures_; }
  std::uint64_t SkippedFrames() const { return skippedFrames_; }
  // The size of the last picture converted for the window.
  QSize ConvertedSize() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->image.size();
  }
  // Sound samples decoded so far (only while the sound is on).
  std::uint64_t DecodedSamples() const { return decodedSamples_; }

 private:
  struct PacketFree {
    void operator()(AVPacket* p) const;
  };
  // A queued frame, copied once into a packet the decoder takes as it is.
  struct Item {
    int kind;
    bool key;
    std::unique_ptr<AVPacket, PacketFree> packet;
  };

  using PacketPtr = std::unique_ptr<AVPacket, PacketFree>;
  // A packet holding a copy of data, its buffer reused from a decoded frame
  // when one is free (no allocation per picture).
  PacketPtr TakePacket(const unsigned char* data, int len);
  void GiveBack(PacketPtr packet);  // queueMutex_ held

  // SetupDecoder's answer to a decoder that did not open (logged).
  int Refuse(media::Decoder::Open result, const std::string& reason);
  void DecodeLoop();
  void DecodeHere(Item item);  // InputData's caller, busy_ taken
  void DecodeVideo(const Item& item);
  void ConvertForWindow();   // decode thread
  // The state's mutex held: the newest picture waits for the window's paint;
  // the pictures too late to be painted go; every waiting picture goes (but
  // the one being converted is not counted as dropped).
  void Wait();
  void DropLate();
  void DropAllWaiting(std::uint64_t converting);
  void Wake();
  void DecodeAudio(const Item& item);
  void TrimVideoQueue();  // queueMutex_ held
  void StopThread();
  void FreeVideoDecoder();  // decoderMutex_ held
  void FreeAudioDecoder();  // decoderMutex_ held
  void CheckLoss();          // UI thread

  std::shared_ptr<RenderState> state_;
  QPointer<RenderWidget> widget_;
  QWidget* const window_;  // the window as the paint clock knows it (compared, never used, off the UI thread)
  std::unique_ptr<QObject> context_;
  QTimer* lossTimer_ = nullptr;  // owned by context_
  int renderId_ = 0;
  std::atomic<bool> released_{false};
  bool showLastFrame_ = true;
  int bufferTickMs_ = 300;
  std::atomic<int> bufferCount_{10};
  // How many decoded pictures may wait for their paint (see DropLate).
  std::atomic<int> maxWaiting_{3};

  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::mutex queueMutex_;
  std::condition_variable queueCv_;
  std::deque<Item> queue_;
  int queuedVideo_ = 0, queuedAudio_ = 0;
  bool videoWaitKey_ = false;
  // A picture is being decoded or converted (by the decode thread, or by
  // InputData's caller); guarded by queueMutex_. One at a time, in order.
  bool busy_ = false;

  // Decoded packets, their buffers free again; guarded by queueMutex_, which
  // both of their users hold around them anyway.
  std::vector<PacketPtr> sparePackets_;

  std::mutex decoderMutex_;
  std::unique_ptr<media::Decoder> video_;
  std::unique_ptr<media::Decoder> audio_;
  media::AudioParams audioParams_{};
  std::atomic<bool> soundOn_{false};
  AudioOut sound_;
  std::atomic<std::uint64_t> decodedPictures_{0};
  std::atomic<std::uint64_t> convertedPictures_{0};
  std::atomic<std::uint64_t> supersededPictures_{0};
  std::atomic<std::uint64_t> skippedFrames_{0};
  bool convertWanted_ = false;  // guarded by queueMutex_
  AVFrame* decoded_ = nullptr;  // decode thread: reused for every decoded frame, video and sound
  PictureScaler scaler_;        // decode thread
  QImage spare_;                // decode thread: the image converted into next
  std::vector<std::uint8_t> pcm_;  // decode thread: the samples of one frame of sound
  std::atomic<std::uint64_t> decodedSamples_{0};

  std::string lastSnapshotPath_;
};

}  // namespace render
