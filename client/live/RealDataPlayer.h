// Shows one platform channel in a pane: owns one render placed in the pane's
// surface, sets up its decoders from the channel's parameter blocks and feeds
// it the frames the node library hands to the data callback.
//
// Threads: InputData runs on the node library's callback thread; everything
// else on the UI thread. One lock guards the render against both: Close
// waits for a frame being handed over, and no frame reaches the render after
// Close.
#pragma once

#include <QPointer>
#include <QWidget>

#include <memory>
#include <mutex>

#include "components/blocks/MediaBlocks.h"
#include "components/render/CStreamPlayerCtrl.h"
#include "components/vx/VxTypes.h"

class QWidget;

class CRealDataPlayer {
 public:
  // Caller kinds of InputData.
  static constexpr int kVideo = 0;
  static constexpr int kAudio = 1;

  CRealDataPlayer() = default;
  ~CRealDataPlayer();
  CRealDataPlayer(const CRealDataPlayer&) = delete;
  CRealDataPlayer& operator=(const CRealDataPlayer&) = delete;

  // Creates the render in parent and opens it. Without a render every later
  // call returns -1 or does nothing (HasControl() false).
  CRealDataPlayer* Open(QWidget* parent);
  bool HasControl() const;

  int SetVideoParam(const media::VideoParams* block);
  int SetAudioParam(const media::AudioParams* block);
  // kind kVideo or kAudio; header may be null (the previous frame's time is
  // kept). The render's result, -1 without render or for another kind.
  int InputData(int kind, const unsigned char* data, int len, const VX_FRAME_HEADER* header);
  int SetMouseMode(int mode);
  int SetFullDisplay(int fill);
  int ApplyShowLastFrame();
  int OpenSound();
  int CloseSound();
  // Always JPG. The render's result, -1 without render.
  int Snapshot(const char* path, std::string* written = nullptr);
  void Resize();
  int SetParentWnd(QWidget* parent);
  void Close();
  void Release() { Close(); }
  // The render's window (wheel events go there); null without render.
  QWidget* RenderWidget() const;

 private:
  mutable std::mutex m_lock;
  std::unique_ptr<CStreamPlayerCtrl> m_pCtrl;
  QPointer<QWidget> m_pParent;
  int m_lRenderId = 0;
  int m_nMouseMode = 0;
  media::FrameInfo m_VideoInfo{};
  media::FrameInfo m_AudioInfo{};
  media::VideoParams m_VideoParam{};
  media::AudioParams m_AudioParam{};
};

// The node library's data callback (of type VxRealDataCallback); context =
// the pane's player.
int PaneRealDataCallback(int, int, int, int kind, const unsigned char* data, int size,
                       const VX_FRAME_HEADER* header, void* context);
