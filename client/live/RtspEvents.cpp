#include "live/RtspEvents.h"

CRtspEvents::CRtspEvents(QWidget* renderParent, CRtspPullCtrl* pull)
    : m_pRenderParent(renderParent), m_pPull(pull) {}

CRtspEvents::~CRtspEvents() {
  StopRecord();
  StopStream();
  CloseAllDecoder();
  if (m_pPull) m_pPull->Unadvise(this);
}

void CRtspEvents::OnStatus(int, int, const std::string&, const DEV_ALARM_INFO*) {}

void CRtspEvents::MediaRecv(int streamId, int, const media::MediaDescription&, int) {
  const int id = StreamId.load();
  if (streamId == id && id != 0) m_bDataReceived = 1;
}

void CRtspEvents::StopRecord() {
  m_bRecording = 0;
  m_bManualRecording = 0;
}

void CRtspEvents::StopStream() {
  const int id = StreamId.exchange(0);
  if (id != 0 && m_pPull) m_pPull->DeleteStream(id);
  m_bDataReceived = 0;
}

void CRtspEvents::CloseAllDecoder() { m_bRenderMedia = 0; }
