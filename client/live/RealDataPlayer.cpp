/*
 * Feeds one platform channel's frames into a render placed in a pane. Open builds the render,
 * SetVideoParam and SetAudioParam set up its decoders, and PaneRealDataCallback passes frames to
 * InputData until Close takes the render away. These calls share m_pCtrl and m_lRenderId under
 * m_lock, so a frame finds either a complete render or none.
 */
#include "live/RealDataPlayer.h"

#include <QWidget>

#include "app/AppSettings.h"
#include "live/RenderClose.h"

CRealDataPlayer::~CRealDataPlayer() { Close(); }

CRealDataPlayer* CRealDataPlayer::Open(QWidget* parent) {
  m_pParent = parent;
  if (!parent) return this;
  std::unique_ptr<CStreamPlayerCtrl> ctrl = NewRender(parent);
  if (!ctrl) return this;
  if (ctrl->Widget()) {
    ctrl->Widget()->setGeometry(parent->rect());
    ctrl->Widget()->show();
  }
  const int id = ctrl->OpenRender("TEST");
  ctrl->SetFullDisplay(g_nFilpMode);
  ctrl->SetMouseMode(id, 0);
  ctrl->SetShowLastFrame(g_nShowLastFrame);
  // The lock is taken only now, when the render is sized and configured; a frame arriving earlier
  // finds no control and gets -1.
  std::lock_guard<std::mutex> lock(m_lock);
  m_lRenderId = id;
  m_pCtrl = std::move(ctrl);
  return this;
}

bool CRealDataPlayer::HasControl() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_pCtrl != nullptr;
}

int CRealDataPlayer::SetVideoParam(const media::VideoParams* block) {
  std::lock_guard<std::mutex> lock(m_lock);
  if (!m_pCtrl || !block) return -1;
  // The block is copied into the member first, and the decoder is given the member's address
  // rather than the caller's.
  m_VideoParam = *block;
  return m_pCtrl->SetupDecoder(media::kKindVideo, m_lRenderId, &m_VideoParam, media::kVideoParamsSize);
}

int CRealDataPlayer::SetAudioParam(const media::AudioParams* block) {
  std::lock_guard<std::mutex> lock(m_lock);
  // A block with an empty codec text names no audio, so no decoder is set up and the last audio
  // block is kept.
  if (!m_pCtrl || !block || block->codec[0] == '\0') return -1;
  m_AudioParam = *block;
  return m_pCtrl->SetupDecoder(media::kKindAudio, m_lRenderId, &m_AudioParam, media::kAudioParamsSize);
}

int CRealDataPlayer::InputData(int kind, const unsigned char* data, int len, const VX_FRAME_HEADER* header) {
  if (kind != kVideo && kind != kAudio) return -1;
  std::lock_guard<std::mutex> lock(m_lock);
  if (!m_pCtrl) return -1;
  // Video and audio keep separate records, so a frame without a header reuses the key flag and
  // time of its own kind, not those of the other.
  media::FrameInfo& info = kind == kVideo ? m_VideoInfo : m_AudioInfo;
  if (header) {
    info.keyFrame = header->nKeyFrame;
    info.reserved = 0;
    info.timeMs = header->dTime;
  }
  return m_pCtrl->InputData(kind == kVideo ? media::kKindVideo : media::kKindAudio, m_lRenderId, data, len,
                            reinterpret_cast<const unsigned char*>(&info), media::kFrameInfoSize);
}

int CRealDataPlayer::SetMouseMode(int mode) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_nMouseMode = mode;
  if (!m_pCtrl) return -1;
  return m_pCtrl->SetMouseMode(m_lRenderId, mode);
}

int CRealDataPlayer::SetFullDisplay(int fill) {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_pCtrl ? m_pCtrl->SetFullDisplay(fill) : -1;
}

int CRealDataPlayer::ApplyShowLastFrame() {
  std::lock_guard<std::mutex> lock(m_lock);
  if (!m_pCtrl) return -1;
  m_pCtrl->SetShowLastFrame(g_nShowLastFrame);
  return 0;
}

int CRealDataPlayer::OpenSound() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_pCtrl ? m_pCtrl->SetSound(m_lRenderId, 1) : -1;
}

int CRealDataPlayer::CloseSound() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_pCtrl ? m_pCtrl->SetSound(m_lRenderId, 0) : -1;
}

int CRealDataPlayer::Snapshot(const char* path, std::string* written) {
  std::lock_guard<std::mutex> lock(m_lock);
  if (!m_pCtrl) return -1;
  // Platform channels are always saved as JPG.
  const int r = m_pCtrl->Snapshot(m_lRenderId, kSnapshotJpg, path);
  // On failure the caller's string is emptied, so a path from an earlier snapshot cannot be taken
  // for this one.
  if (written) *written = r == 0 ? m_pCtrl->LastSnapshotPath() : std::string();
  return r;
}

void CRealDataPlayer::Resize() {
  std::lock_guard<std::mutex> lock(m_lock);
  if (m_pCtrl && m_pParent && m_pCtrl->Widget()) m_pCtrl->Widget()->setGeometry(m_pParent->rect());
}

int CRealDataPlayer::SetParentWnd(QWidget* parent) {
  std::lock_guard<std::mutex> lock(m_lock);
  // Remembered even without a render, since Resize takes its size from here.
  m_pParent = parent;
  if (m_pCtrl && parent && m_pCtrl->Widget()) {
    QWidget* w = m_pCtrl->Widget();
    w->setParent(parent);
    w->setGeometry(parent->rect());
    // Qt hides a widget when its parent changes, so it has to be shown again.
    w->show();
  }
  return 1;
}

QWidget* CRealDataPlayer::RenderWidget() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_pCtrl ? m_pCtrl->Widget() : nullptr;
}

void CRealDataPlayer::Close() {
  // The render is moved out under the lock and destroyed after it, so the callback thread is not
  // held up by the teardown. A second Close finds null and does nothing, which lets the destructor
  // call it unconditionally.
  std::unique_ptr<CStreamPlayerCtrl> ctrl;
  int id = 0;
  {
    // Waits for a frame being handed over; afterwards none reaches the render.
    std::lock_guard<std::mutex> lock(m_lock);
    ctrl = std::move(m_pCtrl);
    id = m_lRenderId;
    m_lRenderId = 0;
  }
  CloseRenderControl(std::move(ctrl), id);
}

int PaneRealDataCallback(int, int, int, int kind, const unsigned char* data, int size,
                       const VX_FRAME_HEADER* header, void* context) {
  // A null context drops the frame, and the return value is 1 whatever the render answered.
  if (auto* player = static_cast<CRealDataPlayer*>(context)) player->InputData(kind, data, size, header);
  return 1;
}
