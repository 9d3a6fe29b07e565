// One pulled live stream of one channel, shared by everything that consumes
// it: the pane that renders it, the alarm linkage player, the panes that show
// the same picture beside it (another screen, the map pop-up, a tour), the
// recorder (scheduled, alarm, manual recording and pre-record) and the relay
// to a parent node. The stream lives while any of them holds it (InUse).
// Every DEV_INFO owns two (MainStream, SubStream); either may carry the main
// or the sub stream.
//
// Threads
// - Operations and the puller's events run on the UI thread, except
//   StartRecord / StopRecord / SetRecording / SetPreRecTime, which the record
//   scheduler also calls from its thread.
// - The poll thread reads the frames and hands them on: relay, main render
//   alarm player and side renders under m_cs, then the recorder outside it. Renders and the
//   relay are only created, replaced and deleted under m_cs.
// - The recorder bookkeeping (which files are open, pre-record) is guarded by
//   m_csRec so the scheduler and the UI thread never race on it.
#pragma once

#include <QPointer>
#include <QWidget>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "components/recorder/CAviRecordCtrl.h"
#include "components/render/CStreamPlayerCtrl.h"
#include "components/streampull/CRtspPullCtrl.h"

class QWidget;
class CVideoRelay;

class CRtspEvents;

// The recorder's event sink: a file the disk refused ends its recording.
class CAviRecordEvents : public IRecorderEvents {
 public:
  explicit CAviRecordEvents(CRtspEvents* owner = nullptr) : m_owner(owner) {}
  void OnFileOpened(int, int) override {}
  void OnFileClosed(int fileId, int) override;
  void OnWriteError(int fileId, int code) override;

 private:
  CRtspEvents* m_owner;
};

class CRtspEvents : public IStreamPullEvents {
 public:
  // The creator advises the object on the pull control and detaches it
  // before deleting it (the destructor unadvises as well).
  CRtspEvents(QWidget* renderParent, CRtspPullCtrl* pull);
  ~CRtspEvents() override;
  CRtspEvents(const CRtspEvents&) = delete;
  CRtspEvents& operator=(const CRtspEvents&) = delete;

  // Puller events.
  void OnStatus(int streamId, int type, const std::string& text, const DEV_ALARM_INFO* alarm) override;
  void MediaRecv(int streamId, int mediaType, const media::MediaDescription& desc, int reserved) override;

  int SetStreamInfo(int streamId, int streamType, int preRecSeconds, int recordAudio);
  int SetMediaRenderMod(QWidget* surface, int render);
  int DisplayMediaStream(QWidget* surface, int stopOldPane);
  int CreatMediaRenderCtrl();
  int SetupMpeg4Decoder();
  int SetupG711Decoder();
  int CloseAllDecoder();
  int CreateAlarmActPlayer(QWidget* alarmSurface);
  int CloseAlarmActPlayer();
  int ResizeRenders();
  // A render of its own in another pane's surface (a pane on another
  // screen, the map pop-up, a tour) fed by the same stream; the pane that
  // renders the stream keeps its picture. 0 attached (or already there).
  int AttachRender(QWidget* surface);
  // Closes the render of that surface; true when there was one.
  bool DetachRender(QWidget* surface);
  bool HasSideRender(const QWidget* surface) const;
  bool HasSideRenders() const;
  // Some pane shows the stream: the main render, the alarm player or a side render.
  bool Shown() const;
  // Some consumer still holds the stream: a render (main, alarm or side),
  // the relay, a record file or (with preRecord) a pre-record.
  bool InUse(bool preRecord = true) const;
  // Ends the stream: the poll thread stops (it never blocks, so the wait is
  // one frame hand-over at most) and the puller deletes the stream.
  int StopStream();
  // The relay of the node services: attached under the lock, fed by the
  // poll thread once the media description arrived.
  void StartRelay(std::unique_ptr<CVideoRelay> relay);
  void StopRelay();

  // Recording. A stream may hold a scheduled (or alarm) file, a manual file
  // and a pre-record at once; the recorder stream and the feed end only when
  // none of them remains.
  int SetRecording(int recordAudio);
  int StartRecord(int streamId, int totalSeconds, int perFileSeconds, const char* folder, int preRecSeconds);
  int StopRecordFile();
  int StopRecord();
  int StartManualRecord(const char* folder);
  int StopManualRecord();
  int SetPreRecTime(int seconds, int recordAudio);
  // The recorder could not write a file of this stream (UI thread): its
  // recording has ended; the flags and the record mark follow, the pane of
  // a manual recording hears of it, and the operator is told once until a
  // file of the stream is written whole again.
  void OnRecordWriteError(int fileId, int code);
  void OnRecordFileClosed(int fileId);
  // The errno of the last scheduled or alarm file the disk refused, taken
  // (cleared) by the record scheduler; 0 none.
  int TakeScheduleWriteError() { return m_nScheduleWriteError.exchange(0); }

  // Pane operations on the renders.
  // written: the file saved (the render names it), when asked for.
  // Snapshot, mouse mode, sound and the render window act on the side
  // render of surface when it holds one, else on the main render.
  int Snapshot(const char* pathPrefix, std::string* written = nullptr, const QWidget* surface = nullptr);
  int SetMouseMode(int mode, const QWidget* surface = nullptr);
  int SetFullDisplay(int fill);
  int SetShowLastFrame();
  int Flip();
  int ReleaseWithoutWait();
  int SetTalkState(int state);
  int SetBroadcastState(int state);
  int OpenSound(const QWidget* surface = nullptr);
  int CloseSound(const QWidget* surface = nullptr);
  int OpenAlarmPaneSound();
  int CloseAlarmPaneSound();
  int OpenMapPaneSound();
  int CloseMapPaneSound();

  // State read by panes, the scheduler and the device pages.
  bool HasMainRender() const { return m_pMediaRender != nullptr; }
  bool HasAlarmPlayer() const { return m_pAlarmActPlayer != nullptr; }
  bool HasRelay() const;
  bool PollRunning() const { return m_hRtspPoll.joinable(); }
  QWidget* RenderParent() const { return m_pRenderParent.data(); }
  QWidget* AlarmParent() const { return m_pAlarmParent.data(); }
  // The main render's window (wheel events go there); null when none.
  QWidget* RenderWidget(const QWidget* surface = nullptr) const;
  // Test and status access.
  CRtspPullCtrl* Pull() const { return m_pRtspPullCtrl; }
  CAviRecordCtrl* Recorder() const { return m_pAviRecordCtrl.get(); }
  int RenderId() const { return m_lRenderId; }
  // The stream's last video description (UI thread).
  const media::VideoParams& VideoParam() const { return m_VideoParam; }

  std::atomic<int> StreamId{0};        // 0: no stream on the puller
  std::atomic<int> m_nStreamType{-1};  // -1 free, 1 main, 0 sub
  std::atomic<int> m_bRenderMedia{0};  // frames go to the main render
  std::atomic<int> m_bScheduleRec{0};  // a scheduled or alarm file is open
  std::atomic<int> m_bManualRec{0};    // a manual file is open
  std::atomic<int> m_bRecording{0};    // frames go to the recorder
  std::atomic<int> m_bRecordAudio{0};  // audio frames go to the recorder
  std::atomic<int> m_nRecBufTime{0};   // pre-record seconds
  std::atomic<int> m_bDataReceived{0}; // a media description came for the stream
  std::atomic<int> bHaveAudio{0};
  std::atomic<int> m_nTalkTarget{2};   // 1 alarm player, 2 main render
  std::atomic<int> m_nBroadcastState{0};
  std::atomic<int> m_lFileId{0};
  std::atomic<int> m_lManualFileId{0};
  int m_nMouseMode = 0;
  std::string m_strDevId;  // DevId of the device of the last status event
  int m_nDevChannel = 0;   // and its channel number (DeviceRegistry::ChannelOf)

 private:
  struct RenderCloser;
  void PollThread(int streamId);
  // Reads one frame of a kind and hands it on; false when none was waiting.
  bool ReadAndHandOver(int kind, int streamId, unsigned char* buffer, media::FrameInfo& info);
  void StartPollThread(const char* who);
  std::unique_ptr<CStreamPlayerCtrl> NewRender(QWidget* surface);
  void CloseRender(std::unique_ptr<CStreamPlayerCtrl>& render, int& renderId);
  void SetRecordMark(int shown);
  // Opens the recorder stream with the current parameter blocks.
  void BeginRecorderStream(const char* who);
  // Ends the recorder stream and the feed when no file and no pre-record
  // holds it any more. Caller holds m_csRec.
  void ReleaseRecorderIfUnused();
  int SoundOn(CStreamPlayerCtrl* render, int renderId, int on);
  bool SurfaceOfMapPane() const;
  struct SideRender {
    QPointer<QWidget> surface;
    std::unique_ptr<CStreamPlayerCtrl> render;
    int id = 0;
  };
  // The side render of surface, or null. Caller holds m_cs or is the UI thread.
  SideRender* SideOf(const QWidget* surface);
  const SideRender* SideOf(const QWidget* surface) const;
  void SetupSideDecoders(SideRender& side);

  QPointer<QWidget> m_pRenderParent;
  QPointer<QWidget> m_pAlarmParent;
  CRtspPullCtrl* m_pRtspPullCtrl;
  std::unique_ptr<CAviRecordCtrl> m_pAviRecordCtrl;
  std::unique_ptr<CAviRecordEvents> m_pAviRecordEvents;
  std::unique_ptr<CStreamPlayerCtrl> m_pMediaRender;
  std::unique_ptr<CStreamPlayerCtrl> m_pAlarmActPlayer;
  std::unique_ptr<CVideoRelay> m_pVideoRelay;
  std::vector<SideRender> m_sideRenders;  // changed under m_cs (UI thread)
  std::atomic<int> m_bRelayOn{0};
  std::atomic<int> m_nScheduleWriteError{0};
  int m_nLastFailedFileId = 0;  // UI thread
  bool m_bWriteFailTold = false;  // UI thread
  std::string m_strManualRecPath;
  // The folder of each record file of this stream until it is closed, so
  // that a refusal coming after its recording moved on still names it
  // (under m_csRec).
  std::map<int, std::string> m_fileFolders;
  void KeepFileFolder(int fileId, const std::string& folder);
  std::atomic<int> m_bRelayWanted{0};
  media::VideoParams m_VideoParam{};
  media::AudioParams m_AudioParam{};
  char m_szRecPath[1024] = {};
  std::atomic<int> m_bRunPoll{0};
  std::atomic<int> m_bPollFinished{1};
  std::thread m_hRtspPoll;
  std::atomic<int> m_nPollReaderId{0};  // the StreamId the poll thread reads as
  int m_lAlarmRenderId = 0;
  int m_lRenderId = 0;
  int m_nRecTotalTime = 0;
  int m_nRecFileTime = 0;
  int m_nVideoParamLen = 0;
  int m_nAudioParamLen = 0;
  mutable std::recursive_mutex m_cs;
  std::recursive_mutex m_csRec;
};
