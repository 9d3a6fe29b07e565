// One pulled stream of a channel: the stream object a DEV_INFO holds as its
// MainStream or SubStream. This is the part the device tree and the group
// commands use; rendering and recording attach to it from the live view.
#pragma once

#include <atomic>
#include <string>

#include "components/streampull/CRtspPullCtrl.h"

class QWidget;

class CRtspEvents : public IStreamPullEvents {
 public:
  // The creator advises the object on the pull control and detaches it
  // before deleting it (Unadvise in the destructor keeps that safe).
  CRtspEvents(QWidget* renderParent, CRtspPullCtrl* pull);
  ~CRtspEvents() override;
  CRtspEvents(const CRtspEvents&) = delete;
  CRtspEvents& operator=(const CRtspEvents&) = delete;

  void OnStatus(int streamId, int type, const std::string& text, const DEV_ALARM_INFO* alarm) override;
  void MediaRecv(int streamId, int mediaType, const media::MediaDescription& desc, int reserved) override;

  void StopRecord();
  void StopStream();
  void CloseAllDecoder();
  void SetBroadcastState(int state) { m_nBroadcastState = state; }

  // Written on the UI thread, read on the stream's own thread too.
  std::atomic<int> StreamId{0};
  int m_bRecording = 0;        // scheduled or alarm recording
  int m_bManualRecording = 0;  // recording by hand
  int m_bRenderMedia = 0;      // a pane shows the stream
  std::atomic<int> m_bDataReceived{0};  // set on the stream's thread
  int m_nTalkOwner = 2;
  int m_nBroadcastState = 0;
  int m_nStreamType = -1;
  std::string m_strDevId;

 private:
  QWidget* m_pRenderParent;
  CRtspPullCtrl* m_pPull;
};
