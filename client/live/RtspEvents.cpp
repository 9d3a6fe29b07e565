/*
 * Runs one live stream: a poll thread reads its frames from the puller and hands them to the
 * relay, the main, alarm and side renders, and the recorder. MediaRecv stores the parameter blocks
 * that decoders, relay and recorder are set up from, and reopens a scheduled file when they
 * change. m_cs keeps renders and relay from being destroyed while a frame is handed over; m_csRec
 * guards the recording state and is taken before m_cs where both are needed. StopStream joins the
 * poll thread before it clears the stream's id and blocks.
 */
#include "live/RtspEvents.h"

#include <QWidget>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <new>

#include "app/AppSettings.h"
#include "app/ConfigRecords.h"
#include "app/DeviceRegistry.h"
#include "app/Log.h"
#include "app/MsgPayloads.h"
#include "components/blocks/FixedText.h"
#include "live/LiveHost.h"
#include "live/RenderClose.h"
#include "live/VideoRelay.h"
#include "live/SurfaceOwner.h"
#include "platform/StringTable.h"
#include "platform/WinMessages.h"

namespace {

// The steady clock is used because the values serve only as intervals; a change of the system time
// must not trigger or suppress the log lines built on them.
std::uint64_t NowMs() {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now().time_since_epoch())
                                        .count());
}

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Longest wait for a frame before the poll thread looks at its stop flag.
constexpr int kIdleWaitMs = 50;


}  // namespace

// The pane is the surface's direct parent. The result is null for a null surface and for a parent
// that is not a CSurfaceOwner, so callers test it before use.
CSurfaceOwner* OwnerOfSurface(QWidget* surface) {
  return surface ? dynamic_cast<CSurfaceOwner*>(surface->parentWidget()) : nullptr;
}

CRtspEvents::CRtspEvents(QWidget* renderParent, CRtspPullCtrl* pull)
    : m_pRenderParent(renderParent), m_pRtspPullCtrl(pull) {
  // The recorder may be missing, which is why its uses are guarded by a null test; streaming and
  // display work without it.
  m_pAviRecordCtrl = NewRecorder();
  m_pAviRecordEvents = std::make_unique<CAviRecordEvents>(this);
  if (m_pAviRecordCtrl) m_pAviRecordCtrl->Advise(m_pAviRecordEvents.get());
}

CRtspEvents::~CRtspEvents() {
  WriteLog(6, "%s", "CRtspEvents: Stop RTSP poll thread.");
  // The poll thread is joined first, so no frame is on its way to the relay or the renders while
  // they are closed below.
  StopStream();
  StopRelay();
  WriteLog(6, "%s", "CRtspEvents: Close video & audio decoder");
  CloseAllDecoder();
  CloseAlarmActPlayer();
  while (!m_sideRenders.empty()) DetachRender(m_sideRenders.back().surface.data());
  WriteLog(6, "%s", "CRtspEvents: delete m_pAviRecordEvents");
  // The recorder is told to forget the event sink before either goes, since the sink holds a
  // pointer back to this object.
  if (m_pAviRecordCtrl) m_pAviRecordCtrl->Advise(nullptr);
  WriteLog(6, "%s", "CRtspEvents: delete m_pAviRecordCtrl");
  m_pAviRecordCtrl.reset();
  m_pAviRecordEvents.reset();
  if (m_pRtspPullCtrl) m_pRtspPullCtrl->Unadvise(this);
}

// ---------------------------------------------------------------- events

void CRtspEvents::OnStatus(int streamId, int type, const std::string& text, const DEV_ALARM_INFO* alarm) {
  // Every object hears every stream's events; only the stream's own object
  // reports them, so each is posted once.
  if (streamId == 0 || streamId != StreamId) return;
  m_strDevId.clear();
  {
    // The configuration lock covers only the search; the id and channel are copied out, so nothing
    // is posted and no pane is called while it is held.
    std::lock_guard<CCriticalSection> lock(g_csConfig);
    for (const DEV_INFO& d : g_lstDevInfo) {
      // A device may deliver this stream as its main or its sub stream, and either identifies it.
      if (d.MainStreamId == streamId || d.SubStreamId == streamId) {
        m_strDevId = fixedtext::Text(d.DevId);
        m_nDevChannel = DeviceRegistry::ChannelOf(d);
        break;
      }
    }
  }
  // A stream that belongs to no configured device reports nothing, since the messages below are
  // addressed by device id.
  if (m_strDevId.empty()) return;
  // "Not found" goes to the panes only: the device answered, so it stays on line.
  if (type == kStreamStatusOnline || type == kStreamStatusOffline || type == kStreamStatusNotFound) {
    // A pane that shows the stream in the main, the alarm or a side render is told directly,
    // whichever way it came to show it.
    if (CSurfaceOwner* pane = OwnerOfSurface(m_pRenderParent.data())) pane->OnStreamStatus(type);
    if (CSurfaceOwner* pane = OwnerOfSurface(m_pAlarmParent.data())) pane->OnStreamStatus(type);
    for (SideRender& side : m_sideRenders)
      if (CSurfaceOwner* pane = OwnerOfSurface(side.surface.data())) pane->OnStreamStatus(type);
  }
  CLiveHost& host = LiveHost();
  switch (type) {
    case kStreamStatusOnline:
    case kStreamStatusOffline:
      if (host.MainHwnd())
        PostMessage(host.MainHwnd(), WM_STREAM_STATUS, 0,
                    platform::Payload::Make(StreamStatusMsg{m_strDevId, type}));
      break;
    case kStreamStatusAlarm:
      // The alarm record is optional in the call, so an alarm event without one is dropped.
      if (alarm && host.MainHwnd())
        PostMessage(host.MainHwnd(), WM_DEV_ALARM, 0,
                    platform::Payload::Make(DevAlarmMsg::FromStream(m_strDevId, m_nDevChannel, *alarm)));
      break;
    case kStreamStatusPtzAnswer:
      if (host.PtzPanelHwnd())
        PostMessage(host.PtzPanelHwnd(), WM_PTZ_RESPONSE, 0,
                    platform::Payload::Make(PtzAnswerMsg::FromStream(m_strDevId, text)));
      break;
    default:
      break;
  }
}

// Takes in a stream's description. The steps depend on their order: compare with the old blocks,
// stop the scheduled file, store the new blocks, set up decoders, then reopen the file with the
// new parameters.
void CRtspEvents::MediaRecv(int streamId, int mediaType, const media::MediaDescription& desc, int) {
  if (streamId == 0 || streamId != StreamId) return;
  WriteLog(6, "CRtspEvents::MediaRecv(): StreamId=%ld, MediaType=%x", static_cast<long>(streamId), mediaType);
  if (mediaType != media::kMediaTypeDescription || !media::HasCodecTag(desc)) return;
  m_bDataReceived = 1;

  // A width of 0 means no video block was held yet, so the first description is not a change.
  // Going from width 1280 to 1920 is one, and so is any other differing byte of the block.
  bool changed = std::memcmp(&desc.video, &m_VideoParam, sizeof m_VideoParam) != 0 && m_VideoParam.width != 0;
  if (std::memcmp(&desc.audio, &m_AudioParam, sizeof m_AudioParam) != 0) {
    // A first audio block after none is no change for an open record file.
    if (m_AudioParam.sampleRate != 0) {
      changed = true;
      if (LiveHost().MainHwnd())
        PostMessage(LiveHost().MainHwnd(), WM_TALK_PARAM_CHANGED, static_cast<WPARAM>(streamId));
    }
    WriteLog(6, "CRtspEvents::MediaRecv():Notify GUI audio parameter changed.StreamId=%ld, AudioParam=%.255s",
             static_cast<long>(streamId), desc.audio.codec);
  }

  // Held to the end of the function, so no recording can be started or stopped between closing the
  // old file and opening the new one.
  std::lock_guard<std::recursive_mutex> rec(m_csRec);
  if (m_bScheduleRec && changed && m_pAviRecordCtrl) {
    WriteLog(6, "CRtspEvents::MediaRecv(): Stop record file, because the media param changed. FileId=%ld, StreamId=%ld",
             static_cast<long>(m_lFileId), static_cast<long>(streamId));
    // Closed while the members still hold the old parameters; the new file is opened further down,
    // after they are replaced.
    m_pAviRecordCtrl->StopRecordFile(m_lFileId);
    // The manual file keeps the stream open; only an otherwise unused
    // stream is ended before the reopen.
    if (!m_bManualRec) m_pAviRecordCtrl->EndStream(streamId);
  }

  if (desc.videoPresent) {
    m_VideoParam = desc.video;
    m_nVideoParamLen = media::kVideoParamsSize;
    WriteLog(6, "CRtspEvents::MediaRecv(): VideoParam=%.255s, stramId=%ld", m_VideoParam.codec,
             static_cast<long>(streamId));
    // With display wanted, CreatMediaRenderCtrl makes the render if needed and also starts the
    // poll thread. Without display the thread must still run, because a relay, a recorder or a
    // side render may be waiting for frames.
    if (m_bRenderMedia) {
      CreatMediaRenderCtrl();
      SetupMpeg4Decoder();
    } else if (!m_hRtspPoll.joinable()) {
      StartPollThread("CRtspEvents::MediaRecv()");
    }
  }
  // Cleared first and set again only when the description brings audio; the poll thread reads
  // audio only while this is set.
  bHaveAudio = 0;
  if (desc.audioPresent) {
    bHaveAudio = 1;
    m_AudioParam = desc.audio;
    m_nAudioParamLen = media::kAudioParamsSize;
    WriteLog(6, "CRtspEvents::MediaRecv(): AudioParam=%.255s, stramId=%ld", m_AudioParam.codec,
             static_cast<long>(streamId));
    if (m_bRenderMedia) SetupG711Decoder();
  } else {
    media::Clear(m_AudioParam);
  }
  // Renders made before the first description (a pane opened at once beside
  // another) get their decoders now.
  for (SideRender& side : m_sideRenders) SetupSideDecoders(side);
  if (m_pAlarmActPlayer) {
    if (desc.videoPresent)
      m_pAlarmActPlayer->SetupDecoder(media::kKindVideo, m_lAlarmRenderId, &m_VideoParam, m_nVideoParamLen);
    if (desc.audioPresent)
      m_pAlarmActPlayer->SetupDecoder(media::kKindAudio, m_lAlarmRenderId, &m_AudioParam, m_nAudioParamLen);
  }

  if (m_bScheduleRec && changed && m_pAviRecordCtrl) {
    // Repeats the recorder set-up with the blocks just stored, which must happen before the new
    // file is opened.
    BeginRecorderStream("CRtspEvents::MediaRecv()");
    // Uses the folder and times that StartRecord kept, so the reopened file follows the same
    // schedule.
    m_lFileId = m_pAviRecordCtrl->StartRecordFile(streamId, m_szRecPath, m_nRecBufTime, m_nRecTotalTime,
                                                  m_nRecFileTime, 2 - m_nStreamType);
    if (m_lFileId > 0) KeepFileFolder(m_lFileId, m_szRecPath);
    // A failed reopen ends the scheduled recording here. The mark stays when a manual recording is
    // running, and the recorder's stream is released only if nothing else needs it.
    if (m_lFileId <= 0) {
      m_bScheduleRec = 0;
      if (!m_bManualRec) SetRecordMark(0);
      ReleaseRecorderIfUnused();
      WriteLog(3, "CRtspEvents::MediaRecv(): begin record file failed, because the media param changed. FileId=%ld, StreamId=%ld",
               static_cast<long>(m_lFileId), static_cast<long>(streamId));
    } else {
      WriteLog(6, "CRtspEvents::MediaRecv(): begin record file success, because the media param changed. FileId=%ld, StreamId=%ld",
               static_cast<long>(m_lFileId), static_cast<long>(streamId));
    }
  } else if ((m_bScheduleRec || m_bManualRec) && m_pAviRecordCtrl) {
    // A recording begun before the stream said what it carries (a pane
    // recorded as it opens) gets it now: its first file opens at the next key
    // frame with every track of the stream, and a file without the audio the
    // stream now brings ends there, the recording going on in a new file.
    // The recorder ignores parameters it has already.
    BeginRecorderStream("CRtspEvents::MediaRecv()");
  }
  // Pre-recording needs no open file, so its buffer is set up for each description, whether or not
  // a recording is running.
  if (m_nRecBufTime > 0 && m_pAviRecordCtrl) {
    m_pAviRecordCtrl->BeginStream(streamId);
    m_pAviRecordCtrl->SetPreRecord(streamId, "", m_nRecBufTime, 0, 0);
    m_pAviRecordCtrl->SetVideoParam(streamId, &m_VideoParam, media::kVideoParamsSize);
    if (bHaveAudio && m_bRecordAudio)
      m_pAviRecordCtrl->SetAudioParam(streamId, &m_AudioParam, media::kAudioParamsSize);
  }
  std::lock_guard<std::recursive_mutex> lock(m_cs);
  // A relay asked for before the description came could not be answered then; now the blocks are
  // known, it is answered and switched on.
  if (m_bRelayWanted && m_pVideoRelay) {
    m_bRelayOn = 1;
    if (!m_pVideoRelay->Answered()) m_pVideoRelay->Answer(m_VideoParam, m_AudioParam);
  }
}

// ---------------------------------------------------------------- poll thread

void CRtspEvents::StartPollThread(const char* who) {
  // A thread that has finished stays joinable until StopStream joins it, so this guard allows one
  // poll thread per stream run.
  if (m_hRtspPoll.joinable()) return;
  // Set before the thread exists; set afterwards, the new thread could see the old value and leave
  // its loop at once.
  m_bRunPoll = 1;
  m_bPollFinished = 0;
  // Kept apart from StreamId because StopStream must name this reader to end its wait. The thread
  // gets the id by value and does not follow later changes of StreamId.
  m_nPollReaderId = StreamId.load();
  m_hRtspPoll = std::thread([this, readerId = m_nPollReaderId.load()] { PollThread(readerId); });
  WriteLog(6, "%s: StreamId = %d, RTSPDataPollThread create.", who, StreamId.load());
}

// Body of the poll thread. Each pass tries one video frame, then one audio frame if the stream has
// sound, then waits for the next; one buffer serves both kinds, since a frame is handed over
// before the next read.
void CRtspEvents::PollThread(int streamId) {
  // Left uninitialised: zeroing the whole megabyte would fault in every page
  // of it before the first picture, where each frame only writes its own length.
  std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[media::kMaxFrameSize]);
  if (!buffer) {
    WriteLog(3, "%s", "RTSPDataPollThread malloc memory exception!");
    m_bPollFinished = 1;
    return;
  }
  // The stream id doubles as the reader id, and the same pair must be used for reading, waiting
  // and unregistering.
  int ret = m_pRtspPullCtrl ? m_pRtspPullCtrl->RegisterReader(streamId, streamId) : -1;
  WriteLog(6, "RTSPDataPollThread: RtspPullCtrl register reader, ret=%d, StreamId=ReaderId=%ld", ret,
           static_cast<long>(streamId));
  // These counters and times feed the log only. A missing frame does not end the loop, so a stream
  // that comes back is simply read again.
  int videoFailed = 0, audioFailed = 0;
  std::uint64_t lastFrame = NowMs(), lastLog = lastFrame, lastAlive = lastFrame;
  media::FrameInfo info{};
  while (m_bRunPoll) {
    if (!m_pRtspPullCtrl) {
      WriteLog(3, "pRtspEvent->m_pRtspPullCtrl is NULL, streamId=%x", streamId);
      SleepMs(5);
      continue;
    }
    const std::uint64_t now = NowMs();
    if (now - lastAlive > 30000) {
      WriteLog(6, "RTSPDataPollThread Read Frame data , StreamId=%ld", static_cast<long>(streamId));
      lastAlive = now;
    }
    if (ReadAndHandOver(media::kKindVideo, streamId, buffer.get(), info)) {
      videoFailed = 0;
      lastFrame = NowMs();
    } else {
      ++videoFailed;
    }
    if (bHaveAudio) {
      // An audio frame does not count as a frame for the lost-stream log.
      if (ReadAndHandOver(media::kKindAudio, streamId, buffer.get(), info))
        audioFailed = 0;
      else
        ++audioFailed;
    }
    // Then wait for the next frame (the puller may have this thread read it
    // from the network) rather than waking every 5 ms to look (64 panes would
    // wake 25,000 times a second). It returns at once when a frame is
    // already queued, so each frame costs one wait and one read of each kind,
    // not a second round of empty reads. The wait is bounded so that the
    // stop flag is seen; StopStream also ends it.
    if (m_pRtspPullCtrl->WaitForFrame(streamId, streamId, kIdleWaitMs) < 0) SleepMs(5);
    const std::uint64_t after = NowMs();
    // Two conditions: no video frame for over 10 seconds, and over 10 seconds since the last such
    // line. A stream lost for 35 seconds thus logs about three times rather than on every pass.
    if (after - lastFrame > 10000 && after - lastLog > 10000) {
      WriteLog(3,
               "RTSPDataPollThread Read Frame data failed. streamId=%ld,  ReadVideoFailedCount=%d ,ReadAudioFailedCount=%d, bHaveAudio=%d",
               static_cast<long>(streamId), videoFailed, audioFailed, bHaveAudio.load());
      videoFailed = audioFailed = 0;
      lastLog = after;
    }
  }
  // Unregistered by the thread itself, so by the time StopStream has joined it the reader is gone
  // and the stream can be deleted.
  if (m_pRtspPullCtrl) m_pRtspPullCtrl->UnregisterReader(streamId, streamId);
  WriteLog(6, "RTSPDataPollThread: RtspPullCtrl Unregister reader, StreamId=ReaderId=%ld", static_cast<long>(streamId));
  m_bPollFinished = 1;
  WriteLog(6, "%s", "RTSPDataPollThread finish.");
}

// Reads one frame of the given kind and passes it to every consumer in turn on the poll thread.
// False means there was no frame; what a consumer answers does not change the result.
bool CRtspEvents::ReadAndHandOver(int kind, int streamId, unsigned char* buffer, media::FrameInfo& info) {
  const bool video = kind == media::kKindVideo;
  // Both lengths go in as room available and come back as bytes delivered, so they must be set
  // anew for every read.
  int len = media::kMaxFrameSize, infoLen = media::kFrameInfoSize;
  auto* infoBytes = reinterpret_cast<unsigned char*>(&info);
  const int r = video ? m_pRtspPullCtrl->ReadVideoFrame(streamId, streamId, buffer, &len, infoBytes, &infoLen)
                      : m_pRtspPullCtrl->ReadAudioFrame(streamId, streamId, buffer, &len, infoBytes, &infoLen);
  // A successful read of length 0 counts as no frame, so the consumers never get an empty one.
  if (r != 0 || len <= 0) return false;
  {
    // Relay, main render, alarm player: never a render being destroyed.
    std::lock_guard<std::recursive_mutex> lock(m_cs);
    // A relay started after the description came is answered here with the stored blocks, ahead of
    // the first frame it is sent.
    if (m_bRelayOn && m_pVideoRelay) {
      if (!m_pVideoRelay->Answered()) m_pVideoRelay->Answer(m_VideoParam, m_AudioParam);
      if (video)
        m_pVideoRelay->SendVideo(buffer, len, info);
      else
        m_pVideoRelay->SendAudio(buffer, len, info);
    }
    // The flag is tested as well as the pointer, because the render can exist while display is
    // switched off or being rebuilt.
    if (m_bRenderMedia && m_pMediaRender)
      m_pMediaRender->InputData(kind, m_lRenderId, buffer, len, infoBytes, media::kFrameInfoSize);
    if (m_pAlarmActPlayer)
      m_pAlarmActPlayer->InputData(kind, m_lAlarmRenderId, buffer, len, infoBytes, media::kFrameInfoSize);
    for (SideRender& side : m_sideRenders)
      if (side.render) side.render->InputData(kind, side.id, buffer, len, infoBytes, media::kFrameInfoSize);
  }
  // The recorder outside the lock.
  if ((m_bRecording || m_nRecBufTime > 0) && m_pAviRecordCtrl) {
    // Video goes to the recorder whenever recording or pre-recording is on, audio only when sound
    // is to be recorded; the read itself succeeded either way.
    if (video)
      m_pAviRecordCtrl->InputVideo(streamId, buffer, len, infoBytes, media::kFrameInfoSize);
    else if (m_bRecordAudio)
      m_pAviRecordCtrl->InputAudio(streamId, buffer, len, infoBytes, media::kFrameInfoSize);
  }
  return true;
}

// ---------------------------------------------------------------- renders

int CRtspEvents::SetStreamInfo(int streamId, int streamType, int preRecSeconds, int recordAudio) {
  // Until this is set the id is 0, and OnStatus and MediaRecv ignore every event. It must
  // therefore be set before the stream's description can arrive.
  StreamId = streamId;
  m_nStreamType = streamType;
  m_nRecBufTime = preRecSeconds;
  m_bRecordAudio = recordAudio;
  return 0;
}

std::unique_ptr<CStreamPlayerCtrl> CRtspEvents::NewRender(QWidget* surface) {
  if (!surface) return nullptr;
  // The leading :: reaches the free function of the same name; without it the member would call
  // itself.
  std::unique_ptr<CStreamPlayerCtrl> r = ::NewRender(surface);
  if (r && r->Widget()) {
    r->Widget()->setGeometry(surface->rect());
    r->Widget()->show();
  }
  return r;
}

// Closes whichever render and id the caller passes, the main or the alarm one. Both are emptied
// together under m_cs, and an already empty pointer is harmless.
void CRtspEvents::CloseRender(std::unique_ptr<CStreamPlayerCtrl>& render, int& renderId) {
  // Taken out under the lock so the poll thread never feeds a render that
  // is being destroyed; destroyed outside it.
  std::unique_ptr<CStreamPlayerCtrl> dying;
  int id = 0;
  {
    std::lock_guard<std::recursive_mutex> lock(m_cs);
    dying = std::move(render);
    id = renderId;
    renderId = 0;
  }
  CloseRenderControl(std::move(dying), id);
}

// Makes the main render if there is none and makes sure the poll thread runs. The decoders are not
// touched; the caller sets them up afterwards.
int CRtspEvents::CreatMediaRenderCtrl() {
  int result = 0;
  if (!m_pMediaRender) {
    std::unique_ptr<CStreamPlayerCtrl> r = NewRender(m_pRenderParent.data());
    if (r) {
      const int id = r->OpenRender("TEST");
      r->SetFullDisplay(g_nFilpMode);
      r->SetMouseMode(id, m_nMouseMode);
      r->SetShowLastFrame(g_nShowLastFrame);
      // A new render knows nothing of a recording or broadcast already going on, so the mark and
      // the talk state are put on it here.
      if (m_bScheduleRec || m_bManualRec) r->SetRecordMark(StreamId, 1);
      if (m_nBroadcastState == 1) r->SetTalkState(StreamId, 1);
      r->SetBufferTick(g_nBufferTick);
      r->SetBufferCount(g_nBufferCount);
      // The id and pointer are published together, after configuration, so the poll thread never
      // uses a half-prepared render or a stale id.
      std::lock_guard<std::recursive_mutex> lock(m_cs);
      m_lRenderId = id;
      m_pMediaRender = std::move(r);
      WriteLog(6, "CRtspEvents::CreatMediaRenderCtrl(): Create stream player,StreamId=%d, RenderId=%d",
               StreamId.load(), id);
    } else {
      result = -1;
    }
  }
  // Outside the test above, so the thread is also started when the render already existed or could
  // not be made; the other consumers need the frames too.
  if (!m_hRtspPoll.joinable()) StartPollThread("CRtspEvents::CreatMediaRenderCtrl()");
  return result;
}

// Hands the stored video block to the main render's decoder. -1 without a render, otherwise the
// render's own result.
int CRtspEvents::SetupMpeg4Decoder() {
  if (!m_pMediaRender) return -1;
  const int ret = m_pMediaRender->SetupDecoder(media::kKindVideo, m_lRenderId, &m_VideoParam, m_nVideoParamLen);
  WriteLog(6, "CRtspEvents::SetupMpeg4Decoder():Setup video decoder, StreamId=%d, RenderId=%d, Ret=%d",
           StreamId.load(), m_lRenderId, ret);
  return ret;
}

int CRtspEvents::SetupG711Decoder() {
  if (!m_pMediaRender) return -1;
  const int ret = m_pMediaRender->SetupDecoder(media::kKindAudio, m_lRenderId, &m_AudioParam, m_nAudioParamLen);
  WriteLog(6, "CRtspEvents::SetupG711Decoder():Setup audio decoder, StreamId=%d, RenderId=%d, Ret=%d",
           StreamId.load(), m_lRenderId, ret);
  return ret;
}

// Closes the main render only, with its decoders; the alarm and side renders keep playing and the
// poll thread keeps reading for them.
int CRtspEvents::CloseAllDecoder() {
  if (m_pMediaRender) {
    CloseRender(m_pMediaRender, m_lRenderId);
    WriteLog(6, "CRtspEvents: CloseAllDecoder m_bRenderMedia=FALSE, streamid=%ld", static_cast<long>(StreamId));
  }
  m_bRenderMedia = 0;
  return 0;
}

int CRtspEvents::DisplayMediaStream(QWidget* surface, int stopOldPane) {
  // A surface whose render was closed has nothing to give up: its pane may
  // show another channel by now.
  QWidget* old = m_bRenderMedia ? m_pRenderParent.data() : nullptr;
  // Stays null when the stream is already shown on this very surface, so its own pane is neither
  // reset nor treated as one that is losing the picture.
  CSurfaceOwner* oldPane = old != surface ? OwnerOfSurface(old) : nullptr;
  // The surface had a render of its own beside the main one: the main render takes its place.
  DetachRender(surface);
  // An alarm pane is not reset, because it goes on showing the stream through the alarm player
  // made below.
  if (stopOldPane && oldPane && !oldPane->IsAlarmPane()) oldPane->ResetWatchInfo();
  int result = 0;
  if (oldPane && oldPane->IsAlarmPane()) {
    // Set before the render is made, as CreatMediaRenderCtrl takes its parent from here.
    m_pRenderParent = surface;
    CloseAllDecoder();
    CreatMediaRenderCtrl();
    SetupMpeg4Decoder();
    result = SetupG711Decoder();
    // CloseAllDecoder cleared the flag, so it is set again once the new render is ready; in
    // between the poll thread feeds no main render.
    m_bRenderMedia = 1;
    // The old surface is free only after the main render was closed, so the alarm player is placed
    // there last.
    CreateAlarmActPlayer(old);
  } else {
    m_pRenderParent = surface;
    // An existing render just moves to the new surface: its decoders stay set up and the picture
    // goes on without waiting for a new key frame.
    if (m_pMediaRender && m_pMediaRender->Widget() && surface) {
      QWidget* w = m_pMediaRender->Widget();
      w->setParent(surface);
      w->setGeometry(surface->rect());
      // Changing the parent hides a Qt widget, so it is shown again.
      w->show();
    } else {
      CloseAllDecoder();
      CreatMediaRenderCtrl();
      SetupMpeg4Decoder();
      result = SetupG711Decoder();
    }
    m_bRenderMedia = 1;
  }
  WriteLog(6, "CRtspEvents: DisplayMediaStream m_bRenderMedia=TRUE, streamid=%ld", static_cast<long>(StreamId));
  return result;
}

// Switches display on or off. Off closes the main render at once and resets the pane left behind;
// on only notes the flag and surface, and the render is made when the next description arrives or
// DisplayMediaStream is called.
int CRtspEvents::SetMediaRenderMod(QWidget* surface, int render) {
  m_bRenderMedia = render;
  QWidget* old = m_pRenderParent.data();
  if (render == 0) {
    CloseAllDecoder();
    if (old && old != surface)
      if (CSurfaceOwner* pane = OwnerOfSurface(old)) pane->ResetWatchInfo();
  }
  m_pRenderParent = surface;
  WriteLog(6, "CRtspEvents: SetMediaRenderMod m_bRenderMedia=%d, streamid=%ld", render, static_cast<long>(StreamId));
  return 0;
}

int CRtspEvents::CreateAlarmActPlayer(QWidget* alarmSurface) {
  // There is one alarm player at most; a second request keeps the first and reports success.
  if (m_pAlarmActPlayer) return 0;
  m_pAlarmParent = alarmSurface;
  std::unique_ptr<CStreamPlayerCtrl> r = NewRender(alarmSurface);
  if (!r) return -1;
  const int id = r->OpenRender("TEST");
  r->SetFullDisplay(g_nFilpMode);
  r->SetShowLastFrame(g_nShowLastFrame);
  if (m_bScheduleRec || m_bManualRec) r->SetRecordMark(StreamId, 1);
  WriteLog(6, "StreamId=%d, Create alarm act player, RenderId=%d", StreamId.load(), id);
  int ret = 0;
  // Before the first description the lengths are 0 and nothing is set up here; MediaRecv sets up
  // the decoders when the blocks come. The value returned is that of the last decoder set up, or 0
  // if there was none.
  if (m_nVideoParamLen) {
    ret = r->SetupDecoder(media::kKindVideo, id, &m_VideoParam, m_nVideoParamLen);
    WriteLog(6, "Setup video decoder, StreamId=%d, RenderId=%d, Ret=%d", StreamId.load(), id, ret);
  }
  if (m_nAudioParamLen) {
    ret = r->SetupDecoder(media::kKindAudio, id, &m_AudioParam, m_nAudioParamLen);
    WriteLog(6, "Setup audio decoder, StreamId=%d, RenderId=%d, Ret=%d", StreamId.load(), id, ret);
  }
  // Published last, so the poll thread starts feeding it with its decoders already in place.
  std::lock_guard<std::recursive_mutex> lock(m_cs);
  m_lAlarmRenderId = id;
  m_pAlarmActPlayer = std::move(r);
  return ret;
}

int CRtspEvents::CloseAlarmActPlayer() {
  CloseRender(m_pAlarmActPlayer, m_lAlarmRenderId);
  return 0;
}

// Fits every render to its surface. The surfaces are tested because a surface may have been
// destroyed before its render was taken down.
int CRtspEvents::ResizeRenders() {
  if (m_pMediaRender && m_pMediaRender->Widget() && m_pRenderParent)
    m_pMediaRender->Widget()->setGeometry(m_pRenderParent->rect());
  if (m_pAlarmActPlayer && m_pAlarmActPlayer->Widget() && m_pAlarmParent)
    m_pAlarmActPlayer->Widget()->setGeometry(m_pAlarmParent->rect());
  for (SideRender& side : m_sideRenders)
    if (side.render && side.render->Widget() && side.surface) side.render->Widget()->setGeometry(side.surface->rect());
  return 0;
}

QWidget* CRtspEvents::RenderWidget(const QWidget* surface) const {
  // A surface with a side render gets that one's window; any other surface, null included, gets
  // the main render's.
  if (const SideRender* side = SideOf(surface)) return side->render ? side->render->Widget() : nullptr;
  return m_pMediaRender ? m_pMediaRender->Widget() : nullptr;
}

// Finds the side render of a surface. Null never matches, so an entry whose surface was destroyed
// cannot be returned by mistake. The pointer is good only until a render is attached or detached.
CRtspEvents::SideRender* CRtspEvents::SideOf(const QWidget* surface) {
  if (!surface) return nullptr;
  for (SideRender& side : m_sideRenders)
    if (side.surface.data() == surface) return &side;
  return nullptr;
}

const CRtspEvents::SideRender* CRtspEvents::SideOf(const QWidget* surface) const {
  return const_cast<CRtspEvents*>(this)->SideOf(surface);
}

bool CRtspEvents::HasSideRender(const QWidget* surface) const {
  std::lock_guard<std::recursive_mutex> lock(m_cs);
  return SideOf(surface) != nullptr;
}

bool CRtspEvents::HasSideRenders() const {
  std::lock_guard<std::recursive_mutex> lock(m_cs);
  return !m_sideRenders.empty();
}

void CRtspEvents::SetupSideDecoders(SideRender& side) {
  // Nothing to set up before the stream's description came (the lengths
  // outlive a stopped stream, the blocks do not).
  if (!side.render || !m_bDataReceived) return;
  if (m_nVideoParamLen) side.render->SetupDecoder(media::kKindVideo, side.id, &m_VideoParam, m_nVideoParamLen);
  // Audio is tested twice because its length is kept from an earlier description, while bHaveAudio
  // tells whether the current one brought sound.
  if (m_nAudioParamLen && bHaveAudio)
    side.render->SetupDecoder(media::kKindAudio, side.id, &m_AudioParam, m_nAudioParamLen);
}

// Gives the surface a render of its own beside the main one, fed with the same frames. A surface
// that has one already is left as it is and 0 is returned.
int CRtspEvents::AttachRender(QWidget* surface) {
  if (!surface) return -1;
  if (HasSideRender(surface)) return 0;
  SideRender side;
  side.surface = surface;
  side.render = NewRender(surface);
  if (!side.render) return -1;
  side.id = side.render->OpenRender("TEST");
  side.render->SetFullDisplay(g_nFilpMode);
  side.render->SetMouseMode(side.id, kMouseModePointer);
  side.render->SetShowLastFrame(g_nShowLastFrame);
  if (m_bScheduleRec || m_bManualRec) side.render->SetRecordMark(StreamId, 1);
  side.render->SetBufferTick(g_nBufferTick);
  side.render->SetBufferCount(g_nBufferCount);
  SetupSideDecoders(side);
  WriteLog(6, "CRtspEvents::AttachRender(): StreamId=%d, RenderId=%d", StreamId.load(), side.id);
  {
    // Joins the list only when its decoders are set up, since the poll thread feeds whatever the
    // list holds from its next frame on.
    std::lock_guard<std::recursive_mutex> lock(m_cs);
    m_sideRenders.push_back(std::move(side));
  }
  // A stream whose description came already reads its frames; one still
  // waiting starts reading when it comes.
  if (StreamId != 0 && m_bDataReceived && !m_hRtspPoll.joinable()) StartPollThread("CRtspEvents::AttachRender()");
  return 0;
}

bool CRtspEvents::DetachRender(QWidget* surface) {
  std::unique_ptr<CStreamPlayerCtrl> dying;
  int id = 0;
  {
    std::lock_guard<std::recursive_mutex> lock(m_cs);
    // A null surface stands for an entry whose widget was destroyed. The destructor's loop relies
    // on this: such an entry yields null, and without the second test it would never be removed
    // and the loop would not end.
    for (auto it = m_sideRenders.begin(); it != m_sideRenders.end(); ++it)
      if (it->surface.data() == surface || (!surface && it->surface.isNull())) {
        dying = std::move(it->render);
        id = it->id;
        m_sideRenders.erase(it);
        break;
      }
  }
  if (!dying) return false;
  WriteLog(6, "CRtspEvents::DetachRender(): StreamId=%d, RenderId=%d", StreamId.load(), id);
  // Destroyed outside the lock, after leaving the list, so the poll thread is neither blocked by
  // the teardown nor able to reach the render.
  CloseRenderControl(std::move(dying), id);
  return true;
}

// True while any render shows the stream: main, alarm or side.
bool CRtspEvents::Shown() const {
  std::lock_guard<std::recursive_mutex> lock(m_cs);
  return m_bRenderMedia || m_pAlarmActPlayer || !m_sideRenders.empty();
}

// Tells whether anything still needs the stream. Calling Shown() takes m_cs a second time, which a
// recursive mutex allows. Pre-recording counts only if the caller asks: with a buffer of 10
// seconds and nothing else active, InUse(true) is true and InUse(false) is false.
bool CRtspEvents::InUse(bool preRecord) const {
  std::lock_guard<std::recursive_mutex> lock(m_cs);
  return Shown() || m_pVideoRelay || m_bScheduleRec || m_bManualRec || (preRecord && m_nRecBufTime > 0);
}

// ---------------------------------------------------------------- stream and relay

int CRtspEvents::StopStream() {
  // Copied now because StreamId is cleared below, while the recorder and the puller still have to
  // be told which stream ends.
  const int id = StreamId;
  WriteLog(6, "CRtspEvents: Stop all thread, RtspPullCtrl delete StreamId=%ld", static_cast<long>(id));
  // The reads never block, the hand-over never waits, and the wait for the
  // next frame (which may be reading the network) is ended here, so the
  // thread sees the flag within one frame.
  m_bRunPoll = 0;
  m_bRelayOn = 0;
  if (m_hRtspPoll.joinable()) {
    // Wakes the thread from its wait, so the join does not last until the wait runs out. The join
    // also means StopStream must not be called on the poll thread itself.
    if (m_pRtspPullCtrl) m_pRtspPullCtrl->StopWaiting(m_nPollReaderId, m_nPollReaderId);
    m_hRtspPoll.join();
  }
  {
    std::lock_guard<std::recursive_mutex> rec(m_csRec);
    if (m_pAviRecordCtrl && id != 0) {
      // Both files are closed before EndStream ends the stream they are written from.
      if (m_bScheduleRec) m_pAviRecordCtrl->StopRecordFile(m_lFileId);
      if (m_bManualRec) m_pAviRecordCtrl->StopRecordFile(m_lManualFileId);
      m_pAviRecordCtrl->EndStream(id);
    }
    m_bScheduleRec = 0;
    m_bManualRec = 0;
    m_bRecording = 0;
    m_lFileId = 0;
    m_lManualFileId = 0;
  }
  // Deleted after the join, when no read on this stream can still be under way.
  if (m_pRtspPullCtrl && id != 0) m_pRtspPullCtrl->DeleteStream(id);
  media::Clear(m_VideoParam);
  media::Clear(m_AudioParam);
  // From here OnStatus and MediaRecv ignore late events. The other resets let a new stream start
  // as if none had been described.
  StreamId = 0;
  m_nStreamType = -1;
  m_bDataReceived = 0;
  bHaveAudio = 0;
  m_bPollFinished = 1;
  return 0;
}

bool CRtspEvents::HasRelay() const {
  std::lock_guard<std::recursive_mutex> lock(m_cs);
  return m_pVideoRelay != nullptr;
}

// Takes over the relay; one already running is closed and replaced under m_cs, so the poll thread
// sends to the old one or the new one, never to one being closed.
void CRtspEvents::StartRelay(std::unique_ptr<CVideoRelay> relay) {
  std::lock_guard<std::recursive_mutex> lock(m_cs);
  if (m_pVideoRelay) m_pVideoRelay->Close();
  m_pVideoRelay = std::move(relay);
  // On at once only if a description has come and a stream is set; the length alone is not enough,
  // as it outlives a stopped stream. Otherwise MediaRecv switches it on.
  m_bRelayOn = m_nVideoParamLen != 0 && StreamId != 0;
  m_bRelayWanted = 1;
}

// Closed and dropped under the lock, so no frame is sent to it afterwards. Does nothing without a
// relay.
void CRtspEvents::StopRelay() {
  std::lock_guard<std::recursive_mutex> lock(m_cs);
  if (!m_pVideoRelay) return;
  m_pVideoRelay->Close();
  m_pVideoRelay.reset();
  m_bRelayOn = 0;
  m_bRelayWanted = 0;
}

// ---------------------------------------------------------------- recording

void CAviRecordEvents::OnWriteError(int fileId, int code) {
  // The recorder reports through this small sink, which passes the event on to the owning stream
  // object.
  if (m_owner) m_owner->OnRecordWriteError(fileId, code);
}

void CAviRecordEvents::OnFileClosed(int fileId, int) {
  if (m_owner) m_owner->OnRecordFileClosed(fileId);
}

void CRtspEvents::KeepFileFolder(int fileId, const std::string& folder) {
  // Files of ended recordings whose close never came are not kept forever.
  constexpr std::size_t kKept = 8;
  std::lock_guard<std::recursive_mutex> rec(m_csRec);
  // Kept per file because the error or close event names only the file id, and the operator's
  // message needs the folder.
  m_fileFolders[fileId] = folder;
  while (m_fileFolders.size() > kKept) m_fileFolders.erase(m_fileFolders.begin());
}

// Ends the recording a failed file belonged to. An error for an older file changes no recording
// state and is only logged.
void CRtspEvents::OnRecordWriteError(int fileId, int code) {
  std::string folder;
  bool manual = false, current = false;
  {
    std::lock_guard<std::recursive_mutex> rec(m_csRec);
    m_nLastFailedFileId = fileId;
    if (const auto it = m_fileFolders.find(fileId); it != m_fileFolders.end()) folder = it->second;
    const bool scheduled = m_bScheduleRec && fileId == m_lFileId;
    manual = m_bManualRec && fileId == m_lManualFileId;
    // The two flags are worked out before either recording is cleared below, since clearing sets
    // its file id to 0 and the match would be lost.
    current = scheduled || manual;
    if (scheduled) {
      m_bScheduleRec = 0;
      m_lFileId = 0;
      // A code of 0 would look like no error, so EIO stands in for it.
      m_nScheduleWriteError = code ? code : EIO;  // the scheduler moves on from it
    }
    if (manual) {
      m_bManualRec = 0;
      m_lManualFileId = 0;
    }
    // While the other recording still runs, it keeps the recorder's stream and the mark.
    if (current && !m_bScheduleRec && !m_bManualRec) {
      ReleaseRecorderIfUnused();
      SetRecordMark(0);
    }
  }
  WriteLog(-2,
           "CRtspEvents: the record file cannot be written (%s): the %s recording ended, the file keeps what "
           "was written. FileId=%d, StreamId=%d, SavePath=%s",
           std::strerror(code), manual ? "manual" : current ? "scheduled" : "earlier", fileId, StreamId.load(),
           folder.c_str());
  // A scheduled recording's refusal is the record scheduler's to tell: one
  // message for the full path, whatever number of streams met it.
  if (!manual) return;
  if (CSurfaceOwner* pane = OwnerOfSurface(m_pRenderParent.data())) pane->OnManualRecordLost();
  // One message per run of failures: the flag stays set until a file other than the failed one
  // closes.
  if (!m_bWriteFailTold) {
    m_bWriteFailTold = true;
    LiveHost().WarnOperator(
        LoadStr(39342).arg(QString::fromStdString(folder), QString::fromLocal8Bit(std::strerror(code))));
  }
}

void CRtspEvents::OnRecordFileClosed(int fileId) {
  {
    // A file of a recording that goes on (rolled over) keeps its folder.
    std::lock_guard<std::recursive_mutex> rec(m_csRec);
    // Only the folder of a file that no running recording uses is forgotten, as a later write
    // error on a running one still has to name it.
    if (fileId != m_lFileId && fileId != m_lManualFileId) m_fileFolders.erase(fileId);
  }
  // A file written whole: the next refusal is news again.
  if (fileId != m_nLastFailedFileId) m_bWriteFailTold = false;
}

void CRtspEvents::SetRecordMark(int shown) {
  if (m_pMediaRender) m_pMediaRender->SetRecordMark(StreamId, shown);
  // The scheduler's thread comes here too: the side renders change under m_cs.
  std::lock_guard<std::recursive_mutex> lock(m_cs);
  // Side renders show the same stream, so they carry the same mark as the main one.
  for (SideRender& side : m_sideRenders)
    if (side.render) side.render->SetRecordMark(StreamId, shown);
}

// Opens the stream in the recorder and gives it the stored blocks. Callers hold m_csRec and have
// checked that the recorder exists, as it is not tested here. Audio is passed only when it is both
// wanted and present.
void CRtspEvents::BeginRecorderStream(const char* who) {
  const int id = StreamId;
  m_pAviRecordCtrl->BeginStream(id);
  m_pAviRecordCtrl->SetVideoParam(id, &m_VideoParam, media::kVideoParamsSize);
  WriteLog(6, "%s: AviRecord set video param and begin stream, streamid=%ld", who, static_cast<long>(id));
  if (m_bRecordAudio && bHaveAudio) {
    m_pAviRecordCtrl->SetAudioParam(id, &m_AudioParam, media::kAudioParamsSize);
    WriteLog(6, "%s: AviRecord set audio param and begin stream, streamid=%ld", who, static_cast<long>(id));
  }
}

// Ends the recorder's stream once no scheduled file, manual file or pre-record buffer needs it.
// Callers clear their own flag first, or the test would still find the stream in use.
void CRtspEvents::ReleaseRecorderIfUnused() {
  if (m_bScheduleRec || m_bManualRec || m_nRecBufTime > 0) return;
  if (m_pAviRecordCtrl) m_pAviRecordCtrl->EndStream(StreamId);
  m_bRecording = 0;
  m_bRecordAudio = 0;
}

int CRtspEvents::SetRecording(int recordAudio) {
  std::lock_guard<std::recursive_mutex> rec(m_csRec);
  m_bRecording = 1;
  // A scheme without sound takes none from a manual recording of the stream:
  // the recorder's files share the stream's tracks.
  m_bRecordAudio = recordAudio || m_bManualRec;
  return 0;
}

int CRtspEvents::StartRecord(int streamId, int totalSeconds, int perFileSeconds, const char* folder,
                             int preRecSeconds) {
  if (!m_pAviRecordCtrl) return 0;
  std::lock_guard<std::recursive_mutex> rec(m_csRec);
  // The recorder must know the stream and its parameters before a file can be started on it.
  BeginRecorderStream("CRtspEvents::StartRecord()");
  // Kept in members because MediaRecv opens the next file with the same values when the parameters
  // change.
  m_nRecTotalTime = totalSeconds;
  m_nRecFileTime = perFileSeconds;
  m_nRecBufTime = preRecSeconds;
  std::snprintf(m_szRecPath, sizeof m_szRecPath, "%s", folder ? folder : "");
  const int fileId = m_pAviRecordCtrl->StartRecordFile(streamId, m_szRecPath, preRecSeconds, totalSeconds,
                                                       perFileSeconds, 2 - m_nStreamType);
  // Ids above 0 are files; anything else is a failure, after which the stream is released unless a
  // manual recording or the pre-record time keeps it.
  if (fileId > 0) {
    KeepFileFolder(fileId, m_szRecPath);
    m_lFileId = fileId;
    m_bScheduleRec = 1;
    m_bRecording = 1;
    SetRecordMark(1);
  } else {
    ReleaseRecorderIfUnused();
  }
  return fileId;
}

// Closes the scheduled file but leaves the recording's flags and id alone; StopRecord is the call
// that ends the recording.
int CRtspEvents::StopRecordFile() {
  if (m_pAviRecordCtrl) m_pAviRecordCtrl->StopRecordFile(m_lFileId);
  return 0;
}

// Ends the scheduled recording and then lets go of as much as nothing else uses.
int CRtspEvents::StopRecord() {
  std::lock_guard<std::recursive_mutex> rec(m_csRec);
  if (m_pAviRecordCtrl && m_bScheduleRec) m_pAviRecordCtrl->StopRecordFile(m_lFileId);
  m_bScheduleRec = 0;
  m_lFileId = 0;
  if (m_bManualRec) return 0;  // the manual file keeps the stream, the feed and the mark
  // With a pre-record time set, the recorder's stream stays open.
  if (m_pAviRecordCtrl && m_nRecBufTime == 0) m_pAviRecordCtrl->EndStream(StreamId);
  m_bRecording = 0;
  m_bRecordAudio = 0;
  SetRecordMark(0);
  return 0;
}

int CRtspEvents::StartManualRecord(const char* folder) {
  m_lManualFileId = 0;
  if (!m_pAviRecordCtrl) return 0;
  std::lock_guard<std::recursive_mutex> rec(m_csRec);
  // Remembered so that a failed start can put back what a scheduled recording was using.
  const int wasRecording = m_bRecording, wasAudio = m_bRecordAudio;
  // A manual recording takes the stream's sound whichever recording of the
  // stream began first: a scheduled file open without it ends at the next
  // key frame and its recording goes on in a new file with the sound.
  m_bRecordAudio = 1;
  BeginRecorderStream("CRtspEvents::StartManualRecord()");
  // No pre-record, a total of 2592000 seconds (30 days) and 1800 seconds (half an hour) per file,
  // in the order StartRecord passes them.
  const int fileId = m_pAviRecordCtrl->StartRecordFile(StreamId, folder ? folder : "", 0, 2592000, 1800,
                                                       2 - m_nStreamType);
  if (fileId > 0) {
    m_strManualRecPath = folder ? folder : "";
    KeepFileFolder(fileId, m_strManualRecPath);
    m_lManualFileId = fileId;
    m_bManualRec = 1;
    m_bRecording = 1;
    SetRecordMark(1);
  } else {
    // Restored before the release below, which clears them again if no recording or buffer
    // remains.
    m_bRecording = wasRecording;
    m_bRecordAudio = wasAudio;
    ReleaseRecorderIfUnused();
  }
  return fileId;
}

int CRtspEvents::StopManualRecord() {
  std::lock_guard<std::recursive_mutex> rec(m_csRec);
  // Makes a repeated stop harmless, also after a write error has already ended the recording.
  if (!m_pAviRecordCtrl || m_lManualFileId <= 0 || !m_bManualRec) return 0;
  m_pAviRecordCtrl->StopRecordFile(m_lManualFileId);
  m_bManualRec = 0;
  m_lManualFileId = 0;
  if (m_bScheduleRec) return 0;  // the scheduled file goes on writing
  // The manual flag is cleared above, so this ends the recorder's stream unless pre-recording is
  // on.
  ReleaseRecorderIfUnused();
  SetRecordMark(0);
  return 0;
}

// Sets how many seconds are buffered ahead of a recording. A positive time opens the recorder's
// stream even with no file; zero or less releases it if no recording uses it.
int CRtspEvents::SetPreRecTime(int seconds, int recordAudio) {
  WriteLog(6, "CRtspEvents::SetPreRecTime(): m_nRecBufTime=%d", seconds);
  std::lock_guard<std::recursive_mutex> rec(m_csRec);
  m_nRecBufTime = seconds;
  m_bRecordAudio = recordAudio;
  if (m_pAviRecordCtrl && seconds > 0) {
    const int id = StreamId;
    m_pAviRecordCtrl->BeginStream(id);
    m_pAviRecordCtrl->SetPreRecord(id, "", seconds, 0, 0);
    m_pAviRecordCtrl->SetVideoParam(id, &m_VideoParam, media::kVideoParamsSize);
    if (m_bRecordAudio && bHaveAudio) m_pAviRecordCtrl->SetAudioParam(id, &m_AudioParam, media::kAudioParamsSize);
  } else if (seconds <= 0) {
    ReleaseRecorderIfUnused();
  }
  return 0;
}

// ---------------------------------------------------------------- pane operations

int CRtspEvents::Snapshot(const char* pathPrefix, std::string* written, const QWidget* surface) {
  // Starts from the main render and switches to the side render if the surface has one, so each
  // pane's picture comes from its own window.
  CStreamPlayerCtrl* render = m_pMediaRender.get();
  int id = m_lRenderId;
  if (SideRender* side = SideOf(surface)) {
    render = side->render.get();
    id = side->id;
  }
  if (!render) return -1;
  const int r = render->Snapshot(id, g_nCapturePicFmt, pathPrefix);
  // Emptied on failure, so the caller cannot mistake an older path for this one.
  if (written) *written = r == 0 ? render->LastSnapshotPath() : std::string();
  return r;
}

int CRtspEvents::SetMouseMode(int mode, const QWidget* surface) {
  // A side render's mode goes straight to it and is not remembered; m_nMouseMode belongs to the
  // main render, which gets it again when it is recreated.
  if (SideRender* side = SideOf(surface)) {
    if (side->render) side->render->SetMouseMode(side->id, mode);
    return 0;
  }
  m_nMouseMode = mode;
  if (m_pMediaRender) m_pMediaRender->SetMouseMode(m_lRenderId, mode);
  return 0;
}

// The display mode is applied to every render of the stream, so its panes look alike.
int CRtspEvents::SetFullDisplay(int fill) {
  if (m_pMediaRender) m_pMediaRender->SetFullDisplay(fill);
  if (m_pAlarmActPlayer) m_pAlarmActPlayer->SetFullDisplay(fill);
  for (SideRender& side : m_sideRenders)
    if (side.render) side.render->SetFullDisplay(fill);
  return 0;
}

int CRtspEvents::SetShowLastFrame() {
  if (m_pMediaRender) m_pMediaRender->SetShowLastFrame(g_nShowLastFrame);
  if (m_pAlarmActPlayer) m_pAlarmActPlayer->SetShowLastFrame(g_nShowLastFrame);
  for (SideRender& side : m_sideRenders)
    if (side.render) side.render->SetShowLastFrame(g_nShowLastFrame);
  return 0;
}

int CRtspEvents::Flip() {
  if (m_pMediaRender) m_pMediaRender->Flip(StreamId, 2);
  return 0;
}

int CRtspEvents::ReleaseWithoutWait() {
  if (m_pMediaRender) m_pMediaRender->ReleaseWithoutWait();
  return 0;
}

int CRtspEvents::SetTalkState(int state) {
  CStreamPlayerCtrl* target = nullptr;
  // Falls back to the main render when the alarm player is meant but does not exist.
  if (m_nTalkTarget == 1 && m_pAlarmActPlayer)
    target = m_pAlarmActPlayer.get();
  else if (m_pMediaRender)
    target = m_pMediaRender.get();
  if (!target) return 0;
  m_nTalkTarget = 2;
  return target->SetTalkState(StreamId, state);
}

int CRtspEvents::SetBroadcastState(int state) {
  // Remembered even without a render, so that CreatMediaRenderCtrl can put a running broadcast on
  // a render made later.
  m_nBroadcastState = state;
  if (m_pMediaRender) m_pMediaRender->SetTalkState(StreamId, state);
  return 0;
}

// Common step of the sound calls; without a render it gives -1.
int CRtspEvents::SoundOn(CStreamPlayerCtrl* render, int renderId, int on) {
  if (!render) return -1;
  return render->SetSound(renderId, on);
}

// Sound is switched per render, so a surface with its own render leaves the main one untouched.
// Any other surface addresses the main render.
int CRtspEvents::OpenSound(const QWidget* surface) {
  if (SideRender* side = SideOf(surface)) return SoundOn(side->render.get(), side->id, 1);
  return SoundOn(m_pMediaRender.get(), m_lRenderId, 1);
}
int CRtspEvents::CloseSound(const QWidget* surface) {
  if (SideRender* side = SideOf(surface)) return SoundOn(side->render.get(), side->id, 0);
  return SoundOn(m_pMediaRender.get(), m_lRenderId, 0);
}

// Without an alarm player the alarm pane can only be showing the main render, so the call goes
// there.
int CRtspEvents::OpenAlarmPaneSound() {
  if (m_pAlarmActPlayer) return SoundOn(m_pAlarmActPlayer.get(), m_lAlarmRenderId, 1);
  return OpenSound();
}
int CRtspEvents::CloseAlarmPaneSound() {
  if (m_pAlarmActPlayer) return SoundOn(m_pAlarmActPlayer.get(), m_lAlarmRenderId, 0);
  return CloseSound();
}

// Tells whether the main render sits in a map pane; false when its surface is gone or has no
// owning pane.
bool CRtspEvents::SurfaceOfMapPane() const {
  CSurfaceOwner* pane = OwnerOfSurface(m_pRenderParent.data());
  return pane && pane->IsMapPane();
}

int CRtspEvents::OpenMapPaneSound() {
  // If the main render is in the map pane it carries the sound; otherwise the alarm player does,
  // or the main render when there is no alarm player. Closing chooses in the same way.
  if (m_pMediaRender && SurfaceOfMapPane()) return OpenSound();
  return OpenAlarmPaneSound();
}
int CRtspEvents::CloseMapPaneSound() {
  if (m_pMediaRender && SurfaceOfMapPane()) return CloseSound();
  return CloseAlarmPaneSound();
}
