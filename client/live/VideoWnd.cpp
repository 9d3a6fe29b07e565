/*
 * Runs one video pane: it starts, shares and stops the picture and carries recording, sound, talk,
 * PTZ, mouse tools and dragging. A pane holds either a channel watch (m_bWatching, with m_DevInfo
 * as a copy of the list entry) or a platform watch (m_bVssWatch, with m_pPlayer), and the
 * operations branch on these two flags. A channel's two stream objects are shared between panes,
 * so AddWatch looks for a running stream before it opens one, and the stop paths take this pane's
 * picture away before they ask whether the stream is still in use. Work on the list entry finds it
 * again through FindEntry while g_csConfig is held. Input from the pane, its surface and the
 * renders meets in HandleMessage.
 */
#include "live/VideoWnd.h"

#include <QApplication>
#include <QBitmap>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/AppSettings.h"
#include "app/ChannelNumber.h"
#include "app/ChannelStreamAddress.h"
#include "app/DeviceRegistry.h"
#include "app/Log.h"
#include "app/StrFunc.h"
#include "app/StreamText.h"
#include "components/devctrl/CAuxPTZ.h"
#include "components/vx/VxApi.h"
#include "live/LiveHost.h"
#include "live/PaneOwner.h"
#include "live/RealDataPlayer.h"
#include "live/RtspEvents.h"
#include "live/VideoWndCursor.h"
#include "platform/StringTable.h"
#include "ui/ResMsgDlg.h"

namespace {

constexpr char kPresetListCmd[] = "<xml>\n<cmd>GetPresetList</cmd>\n</xml>";

// A text accepted here asks for the sub stream, type 0 in the code below; another text asks for
// the main stream, type 1.
bool IsCif(const char* res) { return IsSubStreamText(res); }

// The channel a platform item's PTZ goes to: a video server's or a
// recorder's channel number, 0 for any other device.
int PlatformChannelOf(const VSS_KEPT_ITEM& item) {
  const int kind = item.Item.nKind;
  return kind == DEV_TYPE_DVS || kind == DEV_TYPE_NVR ? KeptItemChannel(item) : 0;
}

// Clears the whole array and copies at most N - 1 bytes, so the result is terminated: an 8-byte
// array takes 7 characters of a longer text. A null source leaves it empty. The source must not
// lie in dst, since the clear comes first.
template <std::size_t N>
void CopyText(char (&dst)[N], const char* src) {
  std::memset(dst, 0, N);
  if (src) std::memcpy(dst, src, strnlen(src, N - 1));
}

}  // namespace

// ---------------------------------------------------------------- pane

CVideoWnd::CVideoWnd(QWidget* parent, int bAlarmPane, int bMapPane)
    : QWidget(parent), m_pOwner(parent), m_bAlarmPane(bAlarmPane), m_bMapPane(bMapPane) {
  setAttribute(Qt::WA_StyledBackground, false);
  setMouseTracking(true);
  setFocusPolicy(Qt::ClickFocus);
  m_pSurface = new QWidget(this);
  m_pSurface->setObjectName(QStringLiteral("surface1063"));
  m_pSurface->setAutoFillBackground(true);
  QPalette pal = m_pSurface->palette();
  pal.setColor(QPalette::Window, Qt::black);
  pal.setColor(QPalette::WindowText, QColor(0xF7, 0x71, 0x21));  // 0x2171F7 as BGR
  m_pSurface->setPalette(pal);
  m_pSurface->setMouseTracking(true);
  // Set before a child exists, so that eventFilter learns of each widget placed in the surface and
  // can watch it too.
  m_pSurface->installEventFilter(this);
  m_pStatus = new QLabel(m_pSurface);
  m_pStatus->setAlignment(Qt::AlignCenter);
  m_pStatus->setWordWrap(true);
  m_pStatus->setPalette(pal);
  // The text may lie over the last picture of a lost stream: a dark box
  // behind it keeps it readable on a bright picture.
  m_pStatus->setStyleSheet(QStringLiteral("QLabel { background: rgba(0, 0, 0, 190); color: #F77121; padding: 4px; }"));
  // Clicks on the text go to the surface. childAt passes over such a widget as well, so
  // eventFilter does not take the text for a render.
  m_pStatus->setAttribute(Qt::WA_TransparentForMouseEvents);
  m_pStatus->hide();
  m_pMsgDlg = new CResMsgDlg(this);
  LoadCursors();
  // The image list's mask colour (magenta) is transparent in the drag picture.
  m_dragImage = QPixmap(QStringLiteral(":/BITMAP/143")).copy(10 * 16, 0, 16, 16);
  // The picture cut out above is number 10 of a strip of 16-pixel images, counted from 0: x runs
  // from 160 to 175. A strip that failed to load gives a null pixmap, which gets no mask.
  if (!m_dragImage.isNull())
    m_dragImage.setMask(m_dragImage.createMaskFromColor(QColor(0xFF, 0x00, 0xFF), Qt::MaskInColor));
  // A left press starts this timer and the release stops it, so a click shorter than kDragDelayMs
  // never becomes a drag.
  m_dragTimer.setSingleShot(true);
  m_dragTimer.setInterval(kDragDelayMs);
  connect(&m_dragTimer, &QTimer::timeout, this, [this] { BeginDrag(); });
}

CVideoWnd::~CVideoWnd() {
  // Renders live inside the surface: end what the pane shows before it goes.
  if (m_bWatching) StopWatch(0);
  if (m_bVssWatch) StopPlatformWatch();
  // BeginDrag makes the label without a parent, so Qt does not delete it together with the pane.
  delete m_pDragLabel;
}

void CVideoWnd::LoadCursors() {
  const std::string dir = GetResourceDir() + "Images/";
  m_curZoomIn = LoadCursorFile(dir + "big.cur", Qt::CrossCursor);
  m_curZoomOut = LoadCursorFile(dir + "small.cur", Qt::CrossCursor);
  m_curMove = LoadCursorFile(dir + "hand.cur", Qt::OpenHandCursor);
  m_curPointer = LoadCursorFile(dir + "aero_arrow.cur", Qt::ArrowCursor);
  m_pSurface->setCursor(m_curPointer);
}

// Gives the list's own entry, not a copy, and only when both stream objects exist; callers
// therefore use MainStream and SubStream without a null check. Hold g_csConfig for as long as the
// pointer is used.
DEV_INFO* CVideoWnd::FindEntry(const DEV_INFO& key) {
  DEV_INFO* d = DeviceRegistry::Shared().FindChannel(key);
  return d && d->MainStream && d->SubStream ? d : nullptr;
}

// Calls fn, under the lock, for both stream objects of the channel as far as they carry a stream.
// It does not ask which pane shows them, so a setting made this way also reaches other panes on
// the same channel.
void CVideoWnd::ForEachRunning(const std::function<void(CRtspEvents*)>& fn) {
  std::lock_guard<CCriticalSection> lock(g_csConfig);
  DEV_INFO* entry = FindEntry(m_DevInfo);
  if (!entry) return;
  for (CRtspEvents* ev : {entry->MainStream, entry->SubStream})
    if (ev && ev->StreamId != 0) fn(ev);
}

// Pairs each object with the entry's field for its stream id and with its log name, so that one
// loop can serve both; index 0 is the main object, 1 the sub object. The id pointers lead into d:
// pass the list entry itself where an id is to be written or cleared.
void CVideoWnd::Objects(DEV_INFO& d, Obj (&objs)[2]) {
  objs[0] = {d.MainStream, &d.MainStreamId, "RtspEvent1"};
  objs[1] = {d.SubStream, &d.SubStreamId, "RtspEvent2"};
}

// Finds the object by the surface it draws on, as main render or as side render, and not by stream
// type. The separate player of an alarm pane is not looked at, so OpenSound and the stop paths
// search for that one themselves. index is written only on a hit.
CRtspEvents* CVideoWnd::RenderingObject(DEV_INFO& d, int* index) const {
  Obj objs[2];
  Objects(d, objs);
  for (int i = 0; i < 2; ++i)
    if (objs[i].ev && ((objs[i].ev->m_bRenderMedia && objs[i].ev->RenderParent() == m_pSurface) ||
                       objs[i].ev->HasSideRender(m_pSurface))) {
      if (index) *index = i;
      return objs[i].ev;
    }
  return nullptr;
}

// Finds a running object by the stream type alone, whether or not it draws here. SetMouseMode
// falls back on it when RenderingObject finds nothing.
CRtspEvents* CVideoWnd::WantedObject(DEV_INFO& d) const {
  const int wanted = IsCif(d.Resolution) ? 0 : 1;
  Obj objs[2];
  Objects(d, objs);
  for (Obj& o : objs)
    if (o.ev && o.ev->StreamId != 0 && o.ev->m_nStreamType == wanted) return o.ev;
  return nullptr;
}

void CVideoWnd::SetStatusText(const QString& text) {
  m_pStatus->setText(text);
  PlaceStatus();
  m_pStatus->setVisible(!text.isEmpty());
  // A render added later would lie above the label, so a new text is lifted to the top again.
  if (!text.isEmpty()) m_pStatus->raise();
}

// isHidden looks at the label's own state, so the text is still reported while the page around the
// pane is not on screen.
QString CVideoWnd::StatusText() const { return m_pStatus->isHidden() ? QString() : m_pStatus->text(); }

void CVideoWnd::OnStreamStatus(int status) {
  // A report can come in after the pane has stopped; it must not put a text on an empty pane. Any
  // status other than offline and not found removes the text.
  if (!m_bWatching) return;
  SetStatusText(status == kStreamStatusOffline    ? LoadStr(39101)
                : status == kStreamStatusNotFound ? LoadStr(39105)
                                                  : QString());
}

// For a recording that has already ended: the pane's flag and the toolbar picture are set back,
// and no stop goes to the stream object.
void CVideoWnd::OnManualRecordLost() {
  if (!m_bManualRec) return;
  m_bManualRec = 0;
  // The record button of the video toolbar follows the selected pane.
  if (m_bSelected) LiveHost().SetToolbarButton(1286, 276, 311);
}

// True means that the main render may move to this surface, false that ShowShared has to add a
// picture beside the existing one. A render with no parent, or whose parent is not a pane's
// surface, belongs to nobody and may be taken.
bool CVideoWnd::MayTakeOver(const CRtspEvents* ev) const {
  // A pane holds the main render from its watch on, before the first picture.
  if (!ev->m_bRenderMedia) return true;
  QWidget* old = ev->RenderParent();
  if (!old || old == m_pSurface) return true;
  const auto* other = qobject_cast<const CVideoWnd*>(old->parentWidget());
  if (!other) return true;
  // The alarm pane hands its main render over and keeps a player of its own.
  if (other->IsAlarmPane()) return !m_bAlarmPane;
  // Inside one grid a drop moves the picture; a pane elsewhere (another
  // screen, the map pop-up, the alarm pane, a tour) shows it beside.
  if (m_bOwnStream || m_bMapPane || m_bAlarmPane || other->IsMapPane() || other->m_pOwner != m_pOwner) return false;
  // Same owner and both ordinary grid panes at this point; a pane that is on tour still keeps its
  // picture.
  const CPaneOwner* grid = OwnerOfPane(other);
  return !(grid && grid->IsTouring(other));
}

// logFmt must take two strings, the object's name and the device name; null writes no log line.
// stopOldPane goes on to DisplayMediaStream and has no effect when the picture is shown beside
// another.
void CVideoWnd::ShowShared(Obj obj, const char* logFmt, int stopOldPane) {
  if (!MayTakeOver(obj.ev)) {
    if (m_bAlarmPane)
      obj.ev->CreateAlarmActPlayer(m_pSurface);
    else
      obj.ev->AttachRender(m_pSurface);
    WriteLog(6, "CVideoWnd::AddWatch(): %s shown beside another pane, DevName=%s", obj.name, m_DevInfo.DevName);
    return;
  }
  if (!m_bAlarmPane) {
    // The pane that gives its picture up ends its talk first.
    QWidget* old = obj.ev->m_bRenderMedia ? obj.ev->RenderParent() : nullptr;
    // This has to come before DisplayMediaStream: RequestSpeak in the other pane closes the talk
    // sound on the object that draws on that pane's surface, and after the move it would find
    // none.
    CVideoWnd* other = old ? qobject_cast<CVideoWnd*>(old->parentWidget()) : nullptr;
    if (other && other != this && !other->IsAlarmPane() && other->m_bSpeak) {
      other->RequestSpeak();
      LiveHost().ResetTalkButton();
    }
  }
  obj.ev->DisplayMediaStream(m_pSurface, stopOldPane);
  obj.ev->SetMouseMode(m_nMouseMode);
  if (logFmt) WriteLog(6, logFmt, obj.name, m_DevInfo.DevName);
}

// Chooses the object for a new stream: a free one first, main before sub, then one whose stream
// nobody uses, which is stopped here. With main id 7 in use and sub id 9 unused, stream 9 is ended
// and the sub object returned. If both are in use, the user is told and out stays as it was.
bool CVideoWnd::PickFreeObject(DEV_INFO& entry, Obj (&objs)[2], Obj& out) {
  for (Obj& o : objs)
    if (o.ev && o.ev->StreamId == 0) {
      out = o;
      return true;
    }
  // Both carry a stream: take over one that no consumer needs any more.
  for (Obj& o : objs) {
    CRtspEvents* ev = o.ev;
    if (!ev || ev->InUse()) continue;
    WriteLog(6, "CVideoWnd::AddWatch(): %s stop unused stream id=%d, DevName=%s", o.name, ev->StreamId.load(),
             entry.DevName);
    // The list entry keeps the stream id in a field of its own, which has to be cleared along with
    // the object's stream.
    ev->StopStream();
    *o.id = 0;
    out = o;
    return true;
  }
  WriteLog(3, "CVideoWnd::AddWatch(): both streams busy, DevName=%s", entry.DevName);
  if (m_pMsgDlg) m_pMsgDlg->ShowMessage(LoadStr(39103), 2);
  return false;
}

// Opens a new stream of wantedType on a free object and answers 0 or -1. Success writes the id
// into the list entry through obj.id, so obj must come from Objects() on that entry.
int CVideoWnd::AddStreamOn(DEV_INFO& entry, const DEV_INFO& dev, Obj obj, int wantedType, bool recordingTable) {
  CRtspEvents* ev = obj.ev;
  ev->SetMouseMode(m_nMouseMode);
  // The render is attached before the stream is opened, so that the first picture has a place to
  // go; the failure path below takes it away again.
  ev->SetMediaRenderMod(m_pSurface, 1);
  // The access mode and the kind are the list entry's; the rest is dev's.
  DEV_INFO addressed = dev;
  addressed.VisitMod = entry.VisitMod;
  addressed.DevType = entry.DevType;
  const StreamAddress addr = ChannelStreamAddress(addressed, wantedType);
  int id = 0;
  if (CRtspPullCtrl* pull = ev->Pull()) {
    // Access mode 2 opens by serial number, port and stream name, the others by URL. Without a
    // pull control the id stays 0 and counts as a failure.
    if (entry.VisitMod == 2)
      id = pull->AddStreamByAddr(dev.DevSN, static_cast<unsigned short>(dev.VideoPort), addr.streamName.c_str(),
                                 dev.LoginName, dev.LoginPsw, dev.RtpOverRtsp);
    else
      id = pull->AddStream(addr.url.c_str(), dev.LoginName, dev.LoginPsw, dev.RtpOverRtsp);
  }
  const std::string shown = entry.VisitMod == 2 ? addr.streamName : UrlForLog(addr.url);
  if (id <= 0) {
    // The stream does not exist: the object stays free and the pane says so.
    ev->SetMediaRenderMod(m_pSurface, 0);
    WriteLog(3, "CVideoWnd::AddWatch(): Add a surveillance stream failed, Url=%s, DevName=%s, ret=%d",
             shown.c_str(), entry.DevName, id);
    return -1;
  }
  *obj.id = id;
  ev->SetStreamInfo(id, wantedType, 0, 0);
  // recordingTable changes nothing but where the blanks stand in this log line.
  WriteLog(6, "%sCVideoWnd::AddWatch():%sAdd a surveillance stream, Url=%s, DevName=%s, p%s set StreamId=%ld",
           recordingTable ? " " : "", recordingTable ? "" : " ", shown.c_str(), entry.DevName, obj.name,
           static_cast<long>(id));
  return 0;
}

// The flag holds during this one call and makes MayTakeOver refuse to take the picture from an
// ordinary pane, which keeps it while this pane gets a render beside it. A stream that already
// runs is still shared.
int CVideoWnd::AddOwnWatch(DEV_INFO* dev) {
  m_bOwnStream = true;
  const int r = AddWatch(dev, 0);
  m_bOwnStream = false;
  return r;
}

// Answers 0 once the pane shows the channel and -1 otherwise. Four sources are tried in turn, each
// only while shown is false: a watched stream of the right type, the recorded stream, another
// running stream of that type, and a new stream. keep 0 ends the pane's present watch first;
// another value leaves that watch alone.
int CVideoWnd::AddWatch(DEV_INFO* dev, int keep) {
  if (!dev || !dev->MainStream || !dev->SubStream) return -1;
  ++m_nWatchSerial;
  // ClearWatchInfo, StopManualRec and RequestSpeak take the same lock again further down, so it
  // has to be a recursive one.
  std::lock_guard<CCriticalSection> lock(g_csConfig);
  DEV_INFO* entry = FindEntry(*dev);
  if (!entry) return -1;
  // Mode 2 opens by serial number, so with the login server option on an item without one is
  // turned away before the old picture is touched.
  if (LiveHost().LoginServerOption() && dev->DevSN[0] == '\0' && entry->VisitMod == 2) return -1;
  // dev may be m_DevInfo itself, which the clear below overwrites.
  const DEV_INFO want = *dev;
  // The old watch goes before the search for an object, because that may free one. If a pane
  // changes from sub to main and nobody else needs the sub stream, it is stopped here and
  // PickFreeObject can use its object.
  if ((m_bWatching || m_bVssWatch) && keep == 0) {
    if (m_bVssWatch) StopPlatformWatch();
    if (m_bWatching) ClearWatchInfo();
  }
  SetStatusText(QString());
  const char* wantedRes = want.Resolution;
  // The type the pane really plays, so that a recording shares this stream
  // only when it wants the same.
  const int wantedType = LiveStreamType(*entry, IsCif(wantedRes) ? 0 : 1);
  entry->WatchStreamType = wantedType;
  std::memcpy(&m_DevInfo, entry, sizeof m_DevInfo);
  // The copy brought along the entry's Resolution, which may stem from another pane's choice; the
  // one wanted here is put back over it.
  CopyText(m_DevInfo.Resolution, wantedRes);

  Obj objs[2];
  Objects(*entry, objs);
  bool shown = false;
  int result = 0;
  // The entry remembers two resolutions, that of the ordinary panes and that of the alarm pane,
  // and a match with either may be shared. The stream type is checked as well, since
  // LiveStreamType has the last word on what is played.
  if (entry->Watching &&
      (std::strcmp(wantedRes, entry->Resolution) == 0 || std::strcmp(wantedRes, entry->AlarmPaneRes) == 0)) {
    for (Obj& o : objs) {
      if (!o.ev || o.ev->StreamId == 0 || o.ev->m_nStreamType != wantedType) continue;
      if (m_bAlarmPane)
        o.ev->CreateAlarmActPlayer(m_pSurface);
      else
        ShowShared(o, nullptr, keep == 0);
      shown = true;
      break;
    }
  }
  // A recording already holds one of the two objects. An IPC recorded in the other type gets a
  // second stream: with type 1 recorded and type 0 wanted, a stream of type 0 is opened next to
  // it. In the other cases the recorded stream itself is shown, for a device other than an IPC
  // whatever its type.
  if (!shown && entry->Recording) {
    if (entry->DevType == DEV_TYPE_IPC && wantedType != entry->RecordingStreamType) {
      // Type -1 marks an object that has been given no stream type, so main is preferred then and
      // sub otherwise. If the choice carries a stream after all, PickFreeObject decides.
      Obj target = objs[0].ev && objs[0].ev->m_nStreamType == -1 ? objs[0] : objs[1];
      if (target.ev->StreamId != 0 && !PickFreeObject(*entry, objs, target)) return -1;
      result = AddStreamOn(*entry, want, target, wantedType, true);
      shown = true;
    } else {
      Obj target = objs[0].ev && objs[0].ev->m_bScheduleRec ? objs[0] : objs[1];
      ShowShared(target,
                 entry->DevType == DEV_TYPE_IPC ? " CVideoWnd::AddWatch(): %s open media render. DevName=%s"
                                                : "CVideoWnd::AddWatch(): %s open media render. DevName=%s",
                 keep == 0);
      shown = true;
    }
  }
  // Neither a matching watch nor a recording supplied the picture; a stream of the right type may
  // still be running for another consumer and is used before a new one is opened.
  if (!shown) {
    for (Obj& o : objs) {
      if (o.ev && o.ev->StreamId != 0 && o.ev->m_nStreamType == wantedType) {
        ShowShared(o, "CVideoWnd::AddWatch(): %s open media render. DevName=%s", keep == 0);
        shown = true;
        break;
      }
    }
  }
  if (!shown) {
    Obj target{};
    if (!PickFreeObject(*entry, objs, target)) {
      std::memset(&m_DevInfo, 0, sizeof m_DevInfo);
      return -1;
    }
    result = AddStreamOn(*entry, want, target, wantedType, false);
  }
  // By now the earlier watch has been cleared if keep was 0, so the pane is left empty and says
  // that the stream could not be opened.
  if (result != 0) {
    std::memset(&m_DevInfo, 0, sizeof m_DevInfo);
    m_bWatching = 0;
    SetStatusText(LoadStr(39102));
    if (m_pMsgDlg) m_pMsgDlg->ShowMessage(LoadStr(39102), 2);
    return -1;
  }
  if (m_bAlarmPane)
    CopyText(entry->AlarmPaneRes, wantedRes);
  else
    CopyText(entry->Resolution, wantedRes);
  // Copied again because AddStreamOn may have written a new stream id into the entry since the
  // first copy.
  std::memcpy(&m_DevInfo, entry, sizeof m_DevInfo);
  entry->Watching = 1;
  LiveHost().RefreshAllDevIcons();
  m_bWatching = 1;
  return 0;
}

// Call this after the pane's render or player has been taken off; before that, InUse could still
// count this pane and the stream would be kept. o.ev must not be null.
void CVideoWnd::EndStreamIfUnused(DEV_INFO& entry, Obj o, const char* who) {
  if (o.ev->StreamId == 0) return;
  if (o.ev->InUse()) {
    WriteLog(6, "%s: %s close decoder, stream id=%d kept for its other consumers, DevName=%s", who, o.name,
             o.ev->StreamId.load(), entry.DevName);
    return;
  }
  WriteLog(6, "%s: %s Stop decoder delete stream id=%d, DevName=%s", who, o.name, o.ev->StreamId.load(),
           entry.DevName);
  o.ev->StopStream();
  *o.id = 0;
}

bool CVideoWnd::AnyPaneShows(DEV_INFO& entry) {
  Obj objs[2];
  Objects(entry, objs);
  for (const Obj& o : objs)
    if (o.ev && o.ev->Shown()) return true;
  return false;
}

// Takes this pane's picture off the channel. A side render is detached, a main render on this
// surface is closed or switched off, and an object that draws elsewhere is left alone.
void CVideoWnd::ReleaseObjects(DEV_INFO& entry, const char* who, bool) {
  Obj objs[2];
  Objects(entry, objs);
  for (Obj& o : objs) {
    CRtspEvents* ev = o.ev;
    if (!ev) continue;
    // This pane's own render beside another pane's.
    if (ev->DetachRender(m_pSurface)) {
      EndStreamIfUnused(entry, o, who);
      continue;
    }
    // Only the object whose picture is in this pane is released here.
    if (!ev->m_bRenderMedia || ev->RenderParent() != m_pSurface) continue;
    // A scheduled recording, a manual one or a recording buffer still needs the data. Only when
    // none of the three is set are the decoders closed and the stream offered for ending.
    if (!ev->m_bScheduleRec && !ev->m_bManualRec && ev->m_nRecBufTime == 0) {
      ev->CloseAllDecoder();
      EndStreamIfUnused(entry, o, who);
    } else {
      // A recording keeps the stream; only the picture goes.
      ev->SetMediaRenderMod(m_pSurface, 0);
      WriteLog(6, "%s: p%s close media render.", who, o.name);
    }
  }
  // Counted after both objects have been dealt with, so the pane just released no longer keeps the
  // channel marked as watched.
  entry.Watching = AnyPaneShows(entry) ? 1 : 0;
}

int CVideoWnd::StopWatch(int refresh) {
  if (!m_bWatching) return -1;
  // Talk and manual recording are ended while m_DevInfo and the render are still in place, as both
  // look up their stream object through them.
  if (m_bSpeak) RequestSpeak();
  WriteLog(6, "CVideoWnd::StopWatch(): Stop watch, DevName=%s", m_DevInfo.DevName);
  StopManualRec();
  {
    std::lock_guard<CCriticalSection> lock(g_csConfig);
    DEV_INFO* entry = FindEntry(m_DevInfo);
    if (entry) {
      if (entry->nPltDev) LiveHost().ReportStopWatch(entry->DevId);
      Obj objs[2];
      Objects(*entry, objs);
      // An alarm pane may have a player of its own on the object; then just that player is closed.
      // If it has none, it is released below like an ordinary pane.
      Obj* alarmObj = nullptr;
      if (m_bAlarmPane)
        for (Obj& o : objs)
          if (o.ev && o.ev->HasAlarmPlayer() && o.ev->AlarmParent() == m_pSurface) {
            alarmObj = &o;
            break;
          }
      if (alarmObj) {
        alarmObj->ev->CloseAlarmActPlayer();
        EndStreamIfUnused(*entry, *alarmObj, "CVideoWnd::StopWatch()");
        entry->Watching = AnyPaneShows(*entry) ? 1 : 0;
        LiveHost().RefreshAllDevIcons();
      } else {
        ReleaseObjects(*entry, "CVideoWnd::StopWatch()", refresh != 0);
        if (refresh) LiveHost().RefreshAllDevIcons();
      }
    }
  }
  m_pSurface->update();
  m_bSound = m_bSpeak = m_bWatching = 0;
  m_bSpeakPending = 0;
  LiveHost().ClearPresetLists();
  // Cleared last: the steps above find the channel by this copy. m_bAutoStream returns to 1, which
  // undoes what a SwitchStream during this watch had set.
  std::memset(&m_DevInfo, 0, sizeof m_DevInfo);
  m_bAutoStream = 1;
  SetStatusText(QString());
  return 0;
}

// Clears the way for another picture in the same pane, for AddWatch and AddPlatformWatch. Unlike
// StopWatch it leaves m_DevInfo and the status text as they are, for the caller to overwrite.
int CVideoWnd::ClearWatchInfo() {
  WriteLog(6, "CVideoWnd::ClearWatchInfo(): clear watch info, DevName=%s", m_DevInfo.DevName);
  StopManualRec();
  if (m_bSpeak) RequestSpeak();
  // OpenSound is a toggle, so calling it while the sound is on closes it.
  if (m_bSound) OpenSound();
  std::lock_guard<CCriticalSection> lock(g_csConfig);
  DEV_INFO* entry = FindEntry(m_DevInfo);
  if (entry && entry->MainStream && entry->SubStream) {
    if (m_bAlarmPane) {
      Obj objs[2];
      Objects(*entry, objs);
      for (Obj& o : objs)
        if (o.ev && o.ev->AlarmParent() == m_pSurface && o.ev->HasAlarmPlayer()) {
          o.ev->CloseAlarmActPlayer();
          EndStreamIfUnused(*entry, o, "CVideoWnd::ClearWatchInfo()");
        }
      entry->Watching = AnyPaneShows(*entry) ? 1 : 0;
    } else {
      ReleaseObjects(*entry, "CVideoWnd::ClearWatchInfo()", true);
    }
    LiveHost().RefreshAllDevIcons();
  }
  // The flags fall only now because RequestSpeak and OpenSound refuse to work once m_bWatching is
  // 0.
  m_bSound = m_bSpeak = 0;
  m_bWatching = 0;
  m_pSurface->update();
  return 0;
}

// Releases no stream object, unlike StopWatch: the object goes on drawing in its new pane, and
// only this pane's state is emptied.
int CVideoWnd::ResetWatchInfo() {
  // The picture moved to another pane: a manual recording this pane started
  // ends with it rather than running on unowned.
  StopManualRec();
  m_pSurface->update();
  m_bSound = m_bSpeak = m_bWatching = 0;
  std::memset(&m_DevInfo, 0, sizeof m_DevInfo);
  SetStatusText(QString());
  return 0;
}

// Lets go of the channel's rendering objects except those with a scheduled recording. The pane's
// own flags and m_DevInfo stay unchanged.
int CVideoWnd::ReleaseWithoutWait() {
  if (!m_bWatching) return -1;
  std::lock_guard<CCriticalSection> lock(g_csConfig);
  DEV_INFO* entry = FindEntry(m_DevInfo);
  if (!entry) return -1;
  Obj objs[2];
  Objects(*entry, objs);
  for (Obj& o : objs)
    if (o.ev && o.ev->m_bRenderMedia && !o.ev->m_bScheduleRec) {
      WriteLog(6, "CVideoWnd:%s release without wait stream id=%d, DevName=%s", o.name, o.ev->StreamId.load(),
               entry->DevName);
      o.ev->ReleaseWithoutWait();
    }
  return 0;
}

// ---------------------------------------------------------------- switches

int CVideoWnd::SwitchLocal(const char* resolution, const char* logText) {
  // Shared by the channel stream switches. A DVS is refused with -1. The others get a fresh
  // AddWatch with a changed resolution text, which clears the old picture first; if opening then
  // fails, the pane does not go back to it.
  if (m_DevInfo.DevType == DEV_TYPE_DVS) return -1;
  if (m_nMouseMode != kMouseModePointer) LiveHost().SetMouseModeAll(kMouseModePointer);
  WriteLog(6, "%s", logText);
  StopManualRec();
  DEV_INFO dev = m_DevInfo;
  CopyText(dev.Resolution, resolution);
  return AddWatch(&dev, 0);
}

// Changes to the other stream on request. On the platform side stream 0 goes to 1 and any other to
// 0, and the answer is 1; a channel answers with AddWatch's result.
int CVideoWnd::SwitchStream() {
  if (m_bVssWatch) {
    if (m_VssItem.Item.nKind != 0) {
      if (m_nVssStream == 0)
        PlatformSwitchMain();
      else
        PlatformSwitchSub();
    }
    m_bTempMain = 0;
    return 1;
  }
  if (!m_bWatching) return -1;
  const bool cif = IsCif(m_DevInfo.Resolution);
  const int r = SwitchLocal(cif ? "" : "cif", cif ? "Action: switch CIF to D1" : "Action: switch D1 to CIF");
  // A change made here is meant to stay: with m_bTempMain at 0, OnRecoverSubStream will not turn
  // it back.
  m_bTempMain = 0;
  m_bAutoStream = 0;
  return r;
}

// Two pairs undo each other through a flag. AutoSwitchCIF sets m_bAutoCif for RestoreMainStream,
// and MaxSwitchMainStream sets m_bTempMain for OnRecoverSubStream. Each way back refuses with -1
// when its flag is not set, so a stream the user chose is not changed.
int CVideoWnd::AutoSwitchCIF() {
  if (!m_bWatching || IsCif(m_DevInfo.Resolution)) return -1;
  const int r = SwitchLocal("cif", "CVideoWnd::AutoSwitchCIF(): switch main-stream to sub-stream");
  if (r == 0) m_bAutoCif = 1;
  return r;
}

int CVideoWnd::RestoreMainStream() {
  if (!m_bWatching || !m_bAutoCif) return -1;
  const int r = SwitchLocal("", "Action: switch cif to D1");
  if (r == 0) {
    m_bAutoCif = 0;
    LiveHost().OnMainStreamRestored(this);
  }
  return r;
}

int CVideoWnd::AutoSwitchMainStream() {
  if (!m_bWatching) {
    WriteLog(6, "%s", "Action: switch CIF/D1 refused. the select window is NULL.");
    return -1;
  }
  if (!IsCif(m_DevInfo.Resolution)) return -1;
  return SwitchLocal("", "CVideoWnd::AutoSwitchMainStream(): switch sub-stream to main-stream");
}

// An entry with nPltDev 1 stays on its stream and answers 0, as if the change had been made.
// m_bTempMain is set only after a real change.
int CVideoWnd::MaxSwitchMainStream() {
  if (m_DevInfo.nPltDev == 1) return 0;
  if (!m_bWatching || !IsCif(m_DevInfo.Resolution)) return -1;
  const int r = SwitchLocal("", "CVideoWnd::AutoSwitchMainStream(): switch sub-stream to main-stream");
  if (r == 0) m_bTempMain = 1;
  return r;
}

int CVideoWnd::OnRecoverSubStream() {
  if (!m_bTempMain || !m_bWatching) return -1;
  const int r = SwitchLocal("cif", "CVideoWnd::OnRecoverSubStream(): switch mian-stream to sub-stream");
  m_bTempMain = 0;
  return r;
}

// The name under which the VX calls know a channel, node and address joined by a colon: node "A1"
// and address "34" give "A1:34". The buffer holds 260 characters and cuts off the rest.
std::string CVideoWnd::PlatformKey(const VSS_DEV_ITEM& item) const {
  char key[261];
  std::snprintf(key, sizeof key, "%s:%s", item.szNodeMac, item.szAddress);
  return key;
}

int CVideoWnd::SwitchPlatform(int stream) {
  if (!m_bVssWatch || m_VssItem.Item.nKind == 0) return -1;
  if (m_nMouseMode != kMouseModePointer) LiveHost().SetMouseModeAll(kMouseModePointer);
  // Item and channel are copied because StopPlatformWatch empties both members. The new stream is
  // merely requested here; the pane has no platform watch until AddPlatformWatch or
  // BindPlatformWatch gives it one.
  const VSS_DEV_ITEM item = m_VssItem.Item;
  const int channel = m_nVssChannel;
  StopPlatformWatch();
  VX_InviteDeviceVideo(GetVssHandle(item.szNodeMac), PlatformKey(item).c_str(), stream, channel);
  m_bTempMain = stream == 1 ? 1 : 0;
  return 1;
}

int CVideoWnd::PlatformSwitchMain() { return SwitchPlatform(1); }
int CVideoWnd::PlatformSwitchSub() { return SwitchPlatform(0); }

VX_HANDLE CVideoWnd::GetVssHandle(const char* nodeMac) const {
  // A node one level down is listed at the top of its server's list; one
  // further down stands under a node entry of the server through which it
  // is reached.
  VX_HANDLE deeper = 0;
  for (const VSS_INFO& s : g_lstVssInfo) {
    if (!s.pDevList) continue;
    for (const VSS_KEPT_ITEM& k : *s.pDevList) {
      if (std::strcmp(k.Item.szNodeMac, nodeMac) != 0) continue;
      // A top-level hit ends the search at once, while of the deeper hits the first is kept in
      // case no top-level one follows. An unknown node gives 0.
      if (k.Item.nParentIndex == 0) return static_cast<VX_HANDLE>(s.hLogin);
      if (!deeper) deeper = static_cast<VX_HANDLE>(s.hLogin);
    }
  }
  return deeper;
}

// ---------------------------------------------------------------- platform watch

int CVideoWnd::AddPlatformWatch(const VSS_KEPT_ITEM& item, int stream, int channel, const media::VideoParams* video,
                                const media::AudioParams* audio) {
  // Builds a new player on the surface and answers 1, or -1 when the player has no control. The
  // previous watch has ended by then, so after a failure the pane shows just the error text.
  ++m_nWatchSerial;
  if (m_bWatching) ClearWatchInfo();
  if (m_bVssWatch) StopPlatformWatch();
  auto* player = new CRealDataPlayer;
  player->Open(m_pSurface);
  if (!player->HasControl()) {
    delete player;
    WriteLog(3, "CVideoWnd::AddPlatformWatch(): the player cannot be created, DevName=%s", item.Item.szName);
    SetStatusText(LoadStr(39104));
    return -1;
  }
  player->SetVideoParam(video);
  player->SetAudioParam(audio);
  player->SetMouseMode(m_nMouseMode);
  m_pPlayer = player;
  m_VssItem = item;
  m_VssItem.pPlayer = player;
  m_nVssStream = stream;
  m_nVssChannel = channel;
  m_bVssWatch = true;
  // From this call on the library may hand data to the player, so its parameters and the pane's
  // state are set before it.
  VX_SetRealDataCallback(PaneRealDataCallback, PlatformKey(item.Item).c_str(), stream, channel, player);
  // Keep the server list's item in step: it names the player and the state.
  for (VSS_INFO& s : g_lstVssInfo) {
    if (!s.pDevList) continue;
    for (VSS_KEPT_ITEM& k : *s.pDevList)
      if (std::strcmp(k.Item.szNodeMac, item.Item.szNodeMac) == 0 &&
          std::strcmp(k.Item.szAddress, item.Item.szAddress) == 0 &&
          std::strcmp(k.Item.szName, item.Item.szName) == 0) {
        k.pPlayer = player;
        // Showing turns state 3 or 4 into 4 and any other into 2; StopPlatformWatch turns 3 or 4
        // into 3 and any other but 0 into 1. An item in state 3 thus goes to 4 and back to 3, one
        // in state 1 to 2 and back to 1.
        k.Item.nState = (k.Item.nState == 3 || k.Item.nState == 4) ? 4 : 2;
        m_VssItem.Item.nState = k.Item.nState;
      }
  }
  LiveHost().RefreshVssIcons();
  SetStatusText(QString());
  return 1;
}

// Takes over a player that already runs: its window moves to this surface, and neither a new
// player nor a new callback is set up. An item without a player is accepted and leaves m_pPlayer
// null.
int CVideoWnd::BindPlatformWatch(const VSS_KEPT_ITEM& item, int stream, int channel) {
  ++m_nWatchSerial;
  if (item.pPlayer) item.pPlayer->SetParentWnd(m_pSurface);
  m_VssItem = item;
  m_pPlayer = item.pPlayer;
  m_nVssStream = stream;
  m_nVssChannel = channel;
  m_bVssWatch = true;
  return 1;
}

int CVideoWnd::StopPlatformWatch() {
  if (!m_bVssWatch) return 0;
  const VSS_DEV_ITEM item = m_VssItem.Item;
  // The library returns only when no callback for this channel still runs,
  // so the player can go afterwards.
  VX_InviteCloseDeviceVideo(GetVssHandle(item.szNodeMac), PlatformKey(item).c_str(), m_nVssStream, m_nVssChannel);
  m_bVssSound = false;
  // The player is normally reached through the server list's item and freed there. freed records
  // whether that was this pane's player; if the list no longer names it, it is freed after the
  // loop.
  bool freed = false;
  for (VSS_INFO& s : g_lstVssInfo) {
    if (!s.pDevList) continue;
    bool held = false;
    for (VSS_KEPT_ITEM& k : *s.pDevList) {
      if (std::strcmp(k.Item.szNodeMac, item.szNodeMac) != 0 || std::strcmp(k.Item.szAddress, item.szAddress) != 0 ||
          std::strcmp(k.Item.szName, item.szName) != 0)
        continue;
      held = true;
      if (k.pPlayer) {
        if (k.pPlayer == m_pPlayer) freed = true;
        k.pPlayer->Release();
        delete k.pPlayer;
        k.pPlayer = nullptr;
        // Shown no more; an item that went off line stays off line.
        if (k.Item.nState != 0) k.Item.nState = (k.Item.nState == 3 || k.Item.nState == 4) ? 3 : 1;
      }
    }
    if (held) break;
  }
  if (!freed && m_pPlayer) {
    m_pPlayer->Release();
    delete m_pPlayer;
  }
  m_pPlayer = nullptr;
  LiveHost().RefreshVssIcons();
  // Empties m_VssItem, which is why the item was copied at the start of this method.
  ClearPlatformWatchInfo();
  m_bAutoStream = 1;
  return 0;
}

void CVideoWnd::ShowPlatformLost() {
  StopPlatformWatch();
  SetStatusText(LoadStr(39101));
}

void CVideoWnd::ClearPlatformWatchInfo() {
  m_nVssStream = -1;
  m_nVssChannel = -1;
  m_bVssWatch = false;
  m_VssItem = VSS_KEPT_ITEM{};
  m_pPlayer = nullptr;  // freed by whoever released the server's items
}

// ---------------------------------------------------------------- operations

int CVideoWnd::SnapShot(const char* pathPrefix, std::string* written) {
  if (!m_bWatching && !m_bVssWatch) {
    WriteLog(-2, "%s", "Action: SnapShot refused. the select window is NULL.");
    return -1;
  }
  int r = -1;
  const char* name = m_bVssWatch ? m_VssItem.Item.szName : m_DevInfo.DevName;
  if (m_bVssWatch) {
    r = m_pPlayer ? m_pPlayer->Snapshot(pathPrefix, written) : -1;
  } else {
    std::lock_guard<CCriticalSection> lock(g_csConfig);
    DEV_INFO* entry = FindEntry(m_DevInfo);
    CRtspEvents* ev = entry ? RenderingObject(*entry) : nullptr;
    if (ev) {
      // One stream can be drawn in several panes; the surface tells the object which render to
      // take the picture from.
      r = ev->Snapshot(pathPrefix, written, m_pSurface);
    } else if (m_pPlayer) {
      r = m_pPlayer->Snapshot(pathPrefix, written);
    } else {
      WriteLog(-2, "%s", "Action SnapShot failed. RtspEvent is NULL.");
      return -1;
    }
  }
  if (r == 0)
    WriteLog(6, "Action SnapShot Success. DeviceName = %s", name);
  else
    WriteLog(-2, "Action SnapShot failed. DeviceName = %s", name);
  return r;
}

// Answers the file id, above 0, on success, -1 when nothing is watched and 0 when no running
// object draws on this surface. The folder is remembered and m_bManualRec set only on success.
int CVideoWnd::StartManualRec(const char* folder) {
  if (!m_bWatching) return -1;
  std::memset(m_szManualRecPath, 0, sizeof m_szManualRecPath);
  std::lock_guard<CCriticalSection> lock(g_csConfig);
  DEV_INFO* entry = FindEntry(m_DevInfo);
  if (!entry) return 0;
  Obj objs[2];
  Objects(*entry, objs);
  Obj* use = nullptr;
  for (Obj& o : objs)
    if (o.ev && o.ev->StreamId != 0 &&
        ((o.ev->HasMainRender() && o.ev->RenderParent() == m_pSurface) || o.ev->HasSideRender(m_pSurface))) {
      use = &o;
      break;
    }
  if (!use) return 0;
  const int r = use->ev->StartManualRecord(folder);
  if (r > 0) {
    CopyText(m_szManualRecPath, folder);
    m_bManualRec = 1;
    WriteLog(6, "CVideoWnd::StartManualRec: DevName=%s, p%s start manual record success. fileid=%ld, SavePath=%s",
             entry->DevName, use->name, static_cast<long>(r), folder);
  } else {
    WriteLog(3, "CVideoWnd::StartManualRec: DevName=%s, p%s start manual record failed. fileid=%ld", entry->DevName,
             use->name, static_cast<long>(r));
  }
  return r;
}

// Acts only if this pane started a recording, so another pane's recording on the same channel is
// left alone. m_DevInfo must still name the channel. The flag is cleared even when the entry has
// gone from the list.
int CVideoWnd::StopManualRec() {
  if (!m_bManualRec) return 0;
  std::lock_guard<CCriticalSection> lock(g_csConfig);
  if (DEV_INFO* entry = FindEntry(m_DevInfo)) {
    Obj objs[2];
    Objects(*entry, objs);
    for (Obj& o : objs)
      if (o.ev && o.ev->StreamId != 0 && o.ev->m_bManualRec) {
        o.ev->StopManualRecord();
        WriteLog(6, "CVideoWnd::StopManualRec: DevName=%s, p%s stop manual record success.", entry->DevName, o.name);
        break;
      }
  }
  m_bManualRec = 0;
  return 0;
}

// Picks the sound calls that fit how the picture is shown. The side render is asked first, because
// an alarm or map pane can have one too; then come the alarm pane, the map pane and the main
// render.
int CVideoWnd::SoundFamily(CRtspEvents* ev, int on) {
  if (ev->HasSideRender(m_pSurface)) return on ? ev->OpenSound(m_pSurface) : ev->CloseSound(m_pSurface);
  if (m_bAlarmPane) return on ? ev->OpenAlarmPaneSound() : ev->CloseAlarmPaneSound();
  if (m_bMapPane) return on ? ev->OpenMapPaneSound() : ev->CloseMapPaneSound();
  return on ? ev->OpenSound() : ev->CloseSound();
}

// Switches the sound over, on or off, in spite of the name. The flag changes only when the call
// returned 0, so a failed attempt can be repeated in the same direction.
int CVideoWnd::OpenSound() {
  if (!m_bWatching && !m_bVssWatch) return -1;
  if (m_bVssWatch) {
    if (!m_pPlayer) return 0;
    const int r = m_bVssSound ? m_pPlayer->CloseSound() : m_pPlayer->OpenSound();
    if (r == 0) m_bVssSound = !m_bVssSound;
    return r;
  }
  std::lock_guard<CCriticalSection> lock(g_csConfig);
  DEV_INFO* entry = FindEntry(m_DevInfo);
  CRtspEvents* ev = entry ? RenderingObject(*entry) : nullptr;
  // RenderingObject does not see an alarm pane's separate player, so it is looked for here by its
  // parent surface.
  if (m_bAlarmPane && entry && !ev) {
    Obj objs[2];
    Objects(*entry, objs);
    for (Obj& o : objs)
      if (o.ev && o.ev->AlarmParent() == m_pSurface && o.ev->HasAlarmPlayer()) ev = o.ev;
  }
  if (!ev) return 0;
  const int r = SoundFamily(ev, m_bSound ? 0 : 1);
  if (r == 0) {
    WriteLog(6, m_bSound ? "CVideoWnd::OpenSound(): close sound success, DevName=%s"
                         : "CVideoWnd::OpenSound(): open sound success, DevName=%s",
             m_DevInfo.DevName);
    m_bSound = !m_bSound;
  } else {
    WriteLog(3, m_bSound ? "CVideoWnd::OpenSound(): close sound failed, error=%d, DevName=%s"
                         : "CVideoWnd::OpenSound(): open sound failed, error=%d, DevName=%s",
             r, m_DevInfo.DevName);
  }
  return r;
}

// Starts or stops the talk, depending on m_bSpeak. A start is only a request: it sets
// m_bSpeakPending, and the talk begins when SetSpeakStatus(1) reports it. A stop takes effect here
// at once. Without an AuxPtz object the answer is -1.
int CVideoWnd::RequestSpeak() {
  if (!m_bWatching) return -1;
  std::lock_guard<CCriticalSection> lock(g_csConfig);
  DEV_INFO* entry = FindEntry(m_DevInfo);
  CAuxPTZ* aux = entry ? entry->AuxPtz : nullptr;
  const long auxId = entry ? entry->AuxPtzId : 0;
  if (!m_bSpeak) {
    const int r = aux ? aux->RequestSpeak(static_cast<int>(auxId), 1) : -1;
    m_bSpeakPending = 1;
    WriteLog(6, "CVideoWnd: Request start speak , DevName=%s, auxPtzId=%ld, ret=%d", m_DevInfo.DevName, auxId, r);
    return r;
  }
  // Cleared first, so that a later SetSpeakStatus(0) finds no talk and does not close the sound a
  // second time.
  m_bSpeak = 0;
  const int r = aux ? aux->RequestSpeak(static_cast<int>(auxId), 0) : -1;
  WriteLog(6, "CVideoWnd: Request stop speak, DevName=%s, auxPtzId=%ld, ret=%d", m_DevInfo.DevName, auxId, r);
  int idx = 0;
  if (CRtspEvents* ev = entry ? RenderingObject(*entry, &idx) : nullptr) {
    SoundFamily(ev, 0);
    ev->SetTalkState(0);
    WriteLog(6, "CVideoWnd: %s close player sound, DevName=%s, auxPtzId=%ld", idx ? "RtspEvent2" : "RtspEvent1",
             m_DevInfo.DevName, auxId);
  }
  if (entry && entry->DevType == DEV_TYPE_NVR) LiveHost().CloseNvrTalkDecoder(0);
  m_bSpeakPending = 0;
  return r;
}

void CVideoWnd::SetSpeakStatus(int value) {
  WriteLog(6, "CVideoWnd: set speak status, nValue=%d, DevName=%s", value, m_DevInfo.DevName);
  std::lock_guard<CCriticalSection> lock(g_csConfig);
  DEV_INFO* entry = m_bWatching ? FindEntry(m_DevInfo) : nullptr;
  int idx = 0;
  CRtspEvents* ev = entry ? RenderingObject(*entry, &idx) : nullptr;
  const long auxId = entry ? entry->AuxPtzId : 0;
  // A start counts only if this pane asked for it. Request, then value 1: m_bSpeak becomes 1 and
  // the pending mark 0, and a second 1 changes nothing. A 0 that arrives before the talk began
  // just removes the pending mark.
  if (value && !m_bSpeak && m_bSpeakPending) {
    if (ev) SoundFamily(ev, 1);
    m_bSpeak = 1;
    if (ev) {
      ev->SetTalkState(1);
      WriteLog(6, "CVideoWnd: %s start speak success, DevName=%s, auxPtzId=%ld", idx ? "RtspEvent2" : "RtspEvent1",
               m_DevInfo.DevName, auxId);
    }
  } else if (!value && m_bSpeak) {
    m_bSpeak = 0;
    if (ev) {
      SoundFamily(ev, 0);
      ev->SetTalkState(0);
      WriteLog(6, "CVideoWnd: %s close speak sound, DevName=%s, auxPtzId=%ld", idx ? "RtspEvent2" : "RtspEvent1",
               m_DevInfo.DevName, auxId);
    }
  }
  m_bSpeakPending = 0;
}

// Sends the command once for the pane's channel and answers 0 on success. With access mode 3 it
// travels over a running stream's pull control, otherwise through the AuxPtz object. Null is sent
// as an empty command.
int CVideoWnd::SendPtzCommand(const char* cmd) {
  std::lock_guard<CCriticalSection> lock(g_csConfig);
  DEV_INFO* entry = m_bWatching ? FindEntry(m_DevInfo) : nullptr;
  if (!entry || !entry->AuxPtz) {
    WriteLog(6, "%s", "Action: ptz action refused. the select window is NULL.");
    return -1;
  }
  const char* text = cmd ? cmd : "";
  const std::string wrapped = ChannelPtzText(*entry, text);
  int r = -1;
  if (entry->VisitMod == 3) {
    // Both objects carry the same camera: the command goes once, on the
    // stream that renders this pane (or the first running one).
    CRtspEvents* ev = RenderingObject(*entry);
    if (!ev) ev = entry->MainStream->StreamId != 0 ? entry->MainStream : entry->SubStream;
    if (ev && ev->StreamId != 0)
      if (CRtspPullCtrl* pull = ev->Pull()) r = pull->SendPtzCommand(ev->StreamId, wrapped.c_str());
  } else {
    r = entry->AuxPtz->SendPtzCommand(entry->AuxPtzId, wrapped.c_str());
  }
  WriteLog(6, r == 0 ? "Action: ptz action success, DevName=%s, PtzCmd=%s" : "Action: ptz action failed, DevName=%s, PtzCmd=%s",
           entry->DevName, text);
  return r;
}

// Like the other platform PTZ calls, 0 says that the request was handed to the library, not that
// the camera moved; -1 means no platform watch.
int CVideoWnd::SetPlatformPtzDirection(int a, int b, int c) {
  if (!m_bVssWatch) return -1;
  const VSS_DEV_ITEM& item = m_VssItem.Item;
  const int channel = PlatformChannelOf(m_VssItem);
  VX_SetPtzDirection(GetVssHandle(item.szNodeMac), PlatformKey(item).c_str(), item.nStream, channel, a, b, c);
  return 0;
}

int CVideoWnd::AskPlatformPresets() {
  if (!m_bVssWatch) return -1;
  const VSS_DEV_ITEM& item = m_VssItem.Item;
  VX_InvitePreset(GetVssHandle(item.szNodeMac), PlatformKey(item).c_str(), 0, m_nVssChannel);
  return 0;
}

int CVideoWnd::SetPlatformPtzAdvance(int a) {
  if (!m_bVssWatch) return -1;
  const VSS_DEV_ITEM& item = m_VssItem.Item;
  const int channel = PlatformChannelOf(m_VssItem);
  VX_SetPtzAdvance(GetVssHandle(item.szNodeMac), PlatformKey(item).c_str(), item.nStream, channel, a);
  return 0;
}

int CVideoWnd::SetPlatformPtzPreset(int mode, const char* preset) {
  if (!m_bVssWatch) return -1;
  const VSS_DEV_ITEM& item = m_VssItem.Item;
  const int channel = PlatformChannelOf(m_VssItem);
  VX_SetPtzPreset(GetVssHandle(item.szNodeMac), PlatformKey(item).c_str(), 0, channel, mode, preset ? preset : "");
  return 0;
}

int CVideoWnd::OnVideoFlip() {
  std::lock_guard<CCriticalSection> lock(g_csConfig);
  DEV_INFO* entry = m_bWatching ? FindEntry(m_DevInfo) : nullptr;
  if (!entry) return 0;
  if (entry->MainStream->StreamId != 0)
    entry->MainStream->Flip();
  else if (entry->SubStream->StreamId != 0)
    entry->SubStream->Flip();
  return 0;
}

// The mode is kept even without a picture, since AddStreamOn, ShowShared and AddPlatformWatch pass
// m_nMouseMode to whatever is shown next. A render found on this surface is set alone; the lock is
// released before the cursors change.
int CVideoWnd::SetMouseMode(int mode) {
  m_nMouseMode = mode;
  {
    std::lock_guard<CCriticalSection> lock(g_csConfig);
    if (DEV_INFO* entry = m_bWatching ? FindEntry(m_DevInfo) : nullptr) {
      if (CRtspEvents* ev = RenderingObject(*entry))
        ev->SetMouseMode(mode, m_pSurface);
      else if (CRtspEvents* w = WantedObject(*entry))
        w->SetMouseMode(mode);
    }
  }
  if (m_bVssWatch && m_pPlayer) m_pPlayer->SetMouseMode(mode);
  UpdateCursor();
  return 0;
}

// Applies the global g_nFilpMode, so a change of the global shows only after this call. The comma
// expression gives 0 once the player has been set, and -1 if there is none.
int CVideoWnd::ApplyFullDisplay() {
  if (!m_bWatching && !m_bVssWatch) return -1;
  if (m_bVssWatch) return m_pPlayer ? (m_pPlayer->SetFullDisplay(g_nFilpMode), 0) : -1;
  ForEachRunning([](CRtspEvents* ev) { ev->SetFullDisplay(g_nFilpMode); });
  return 0;
}

int CVideoWnd::ApplyShowLastFrame() {
  if (!m_bWatching && !m_bVssWatch) return -1;
  if (m_bVssWatch) return m_pPlayer ? m_pPlayer->ApplyShowLastFrame() : -1;
  ForEachRunning([](CRtspEvents* ev) { ev->SetShowLastFrame(); });
  return 0;
}

// ---------------------------------------------------------------- drawing and layout

void CVideoWnd::DrawSelectFrame(bool selected) {
  m_bSelected = selected;
  update();
}

void CVideoWnd::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // 0x0000FF and 0xD8E9EC are BGR values.
  p.setPen(QPen(m_bSelected ? QColor(0xFF, 0, 0) : QColor(0xEC, 0xE9, 0xD8), 2));
  p.setBrush(Qt::NoBrush);
  // The pen is 2 wide and centred on the line. In a pane 100 pixels wide the lines run at x = 1
  // and x = 99 and cover pixels 0 to 1 and 98 to 99, the border that the surface leaves free.
  p.drawRect(QRect(1, 1, width() - 2, height() - 2));
}

void CVideoWnd::MoveTo(int x, int y, int w, int h) {
  setGeometry(x, y, w, h);
  m_rcPane[0] = x;
  m_rcPane[1] = y;
  m_rcPane[2] = w;
  m_rcPane[3] = h;
  // Two pixels stay free on each side: a pane 352 wide gets a surface of 348. Below 4 the width
  // stays at 0 rather than going negative. The surface is sized before the renders, which have to
  // fit into it.
  m_pSurface->setGeometry(2, 2, std::max(0, w - 4), std::max(0, h - 4));
  PlaceStatus();
  if (m_bWatching) ForEachRunning([](CRtspEvents* ev) { ev->ResizeRenders(); });
  if (m_pPlayer) m_pPlayer->Resize();
  update();
  m_pSurface->update();
}

void CVideoWnd::PlaceStatus() {
  // A box around the text, centred on the surface.
  const QRect area = m_pSurface->rect();
  // The 16 pixels cover the 4-pixel padding on both sides and leave some room. On a surface 348
  // wide a text of 100 gives a box of 116 at x = 173 - 58 = 115. A text of 500 is held to 348 and
  // wraps, so the height is asked for at that width.
  const int w = std::min(area.width(), m_pStatus->fontMetrics().horizontalAdvance(m_pStatus->text()) + 16);
  const int hw = m_pStatus->heightForWidth(w);
  const int h = std::min(area.height(), hw > 0 ? hw : m_pStatus->sizeHint().height());
  m_pStatus->setGeometry(QRect(area.center().x() - w / 2, area.center().y() - h / 2, w, h));
}

void CVideoWnd::resizeEvent(QResizeEvent*) {
  // Keeps the surface inside the frame when the size changes by another way than MoveTo; m_rcPane
  // is not touched, so GetPaneRect still gives the last MoveTo rectangle.
  m_pSurface->setGeometry(2, 2, std::max(0, width() - 4), std::max(0, height() - 4));
  PlaceStatus();
}

void CVideoWnd::GetPaneRect(int& x, int& y, int& w, int& h) const {
  x = m_rcPane[0];
  y = m_rcPane[1];
  w = m_rcPane[2];
  h = m_rcPane[3];
}

// ---------------------------------------------------------------- mouse and keys

void CVideoWnd::UpdateCursor() {
  const QCursor* c = &m_curPointer;
  if (m_bWatching || m_bVssWatch) {
    switch (m_nMouseMode) {
      case kMouseModeZoomIn: c = &m_curZoomIn; break;
      case kMouseModeZoomOut: c = &m_curZoomOut; break;
      case kMouseModeMove: c = &m_curMove; break;
      default: break;
    }
  }
  m_pSurface->setCursor(*c);
  // A child widget with a cursor of its own would go on showing it, so the renders are set along
  // with the surface.
  for (QWidget* child : m_pSurface->findChildren<QWidget*>()) child->setCursor(*c);
}

void CVideoWnd::BeginDrag() {
  // The button may have been let go by the time the timer's event is handled; then no drag begins.
  if (!m_bLButtonHeld) return;
  m_bDragging = 1;
  if (!m_pDragLabel) {
    auto* label = new QLabel(nullptr, Qt::ToolTip | Qt::FramelessWindowHint);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    label->setAttribute(Qt::WA_TranslucentBackground);
    label->setPixmap(m_dragImage);
    label->resize(m_dragImage.size());
    m_pDragLabel = label;
  }
  m_pDragLabel->move(QCursor::pos() - QPoint(10, 10));
  m_pDragLabel->show();
  // From now on mouse events come to this pane wherever the pointer is, so a release over another
  // pane still ends the drag. HandleMessage gives the mouse back.
  grabMouse();
}

bool CVideoWnd::eventFilter(QObject* watched, QEvent* event) {
  // Renders placed in the surface are watched as well: clicks on the
  // picture reach the pane before the render zooms.
  if (watched == m_pSurface && event->type() == QEvent::ChildAdded)
    if (auto* w = qobject_cast<QWidget*>(static_cast<QChildEvent*>(event)->child())) w->installEventFilter(this);
  // A render moved to another pane (a drag between panes) is that pane's
  // from then on: its clicks must not select this one as well.
  if (watched == m_pSurface && event->type() == QEvent::ChildRemoved)
    static_cast<QChildEvent*>(event)->child()->removeEventFilter(this);
  // A mouse event a render left unhandled travels on to the surface: it was
  // handled once already, over the render.
  if (watched == m_pSurface)
    if (auto* me = dynamic_cast<QMouseEvent*>(event); me && m_pSurface->childAt(me->position().toPoint()))
      return QWidget::eventFilter(watched, event);
  // The filter runs before the render sees the event: true swallows it, false lets the render act
  // on it too, as after a left press that both selects the pane and starts a zoom.
  if (HandleMessage(watched, event)) return true;
  return QWidget::eventFilter(watched, event);
}

// Events over the surface were handled by its filter; the pane itself only
// sees its 2-pixel frame.
bool CVideoWnd::FromSurface(const QMouseEvent* e) const {
  return m_pSurface->geometry().contains(e->position().toPoint());
}

void CVideoWnd::mousePressEvent(QMouseEvent* e) {
  if (FromSurface(e) || !HandleMessage(this, e)) QWidget::mousePressEvent(e);
}
void CVideoWnd::mouseReleaseEvent(QMouseEvent* e) {
  if (FromSurface(e) || !HandleMessage(this, e)) QWidget::mouseReleaseEvent(e);
}
void CVideoWnd::mouseMoveEvent(QMouseEvent* e) {
  if (FromSurface(e) || !HandleMessage(this, e)) QWidget::mouseMoveEvent(e);
}
void CVideoWnd::mouseDoubleClickEvent(QMouseEvent* e) {
  if (FromSurface(e) || !HandleMessage(this, e)) QWidget::mouseDoubleClickEvent(e);
}
void CVideoWnd::wheelEvent(QWheelEvent* e) {
  if (!HandleMessage(this, e)) QWidget::wheelEvent(e);
}
void CVideoWnd::keyPressEvent(QKeyEvent* e) {
  if (!HandleMessage(this, e)) QWidget::keyPressEvent(e);
}

bool CVideoWnd::HandleMessage(QObject* target, QEvent* event) {
  CLiveHost& host = LiveHost();
  const QEvent::Type t = event->type();
  const bool mouseButton = t == QEvent::MouseButtonPress || t == QEvent::MouseButtonRelease ||
                           t == QEvent::MouseButtonDblClick;
  // Alarm and map panes are no part of a grid; the lock check, dragging, swapping and wheel
  // forwarding below are for grid panes.
  const bool grid = !m_bAlarmPane && !m_bMapPane;
  // A disabled pane (the toolbar's lock disables the grid) takes no input,
  // also not what reaches it through the picture it watches.
  if (!isEnabled() && (mouseButton || t == QEvent::KeyPress || t == QEvent::Wheel)) return true;
  // A locked pane swallows buttons and keys. Escape is the one way out, as it brings up the unlock
  // login.
  if (grid && host.PaneLocked(this) && (mouseButton || t == QEvent::KeyPress)) {
    if (t == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) host.UnlockWithLogin(this);
    return true;
  }
  if (t == QEvent::MouseButtonDblClick) {
    if (!grid) {
      host.ToggleFullScreen(this);
      return true;
    }
    host.PaneMouse(this, t);
    return true;
  }
  if (t == QEvent::KeyPress) {
    // Enter and Escape end here, and the host hears of Escape in a grid. Other keys are told to
    // the host and also passed on to Qt.
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) return true;
    if (key == Qt::Key_Escape) {
      if (grid) host.PaneKey(this, key);
      return true;
    }
    if (grid) host.PaneKey(this, key);
    return false;
  }
  if (t == QEvent::MouseButtonPress) {
    auto* me = static_cast<QMouseEvent*>(event);
    if (me->button() == Qt::RightButton && !m_bAlarmPane) {
      const int sub = m_bMapPane ? 4 : (host.GridFullScreen(this) ? 6 : 2);
      const QPoint g = me->globalPosition().toPoint();
      // The menu runs an event loop of its own, and a command chosen in it
      // (Stop, a stream switch) destroys the render this click is still
      // being delivered to: it opens once the click's delivery has ended,
      // and not at all when the pane is gone by then.
      QMetaObject::invokeMethod(
          this, [this, sub, g] { LiveHost().ShowPaneMenu(this, sub, g.x(), g.y()); }, Qt::QueuedConnection);
    }
    if (!grid) return false;
    // A drag needs a picture to carry and the pointer tool; under the zoom and move tools a held
    // button starts none.
    if (me->button() == Qt::LeftButton && (m_bWatching || m_bVssWatch) && m_nMouseMode == kMouseModePointer) {
      m_bLButtonHeld = 1;
      m_dragTimer.start();
    }
    // Either button makes the preset lists follow the clicked pane: a picture has its presets
    // requested if the user holds the watch right, and an empty pane clears the lists.
    if (me->button() == Qt::LeftButton || me->button() == Qt::RightButton) {
      if (m_bWatching && host.HasWatchRight()) {
        WriteLog(6, "%s", "CVideoWnd::get ptz preset list...");
        SendPtzCommand(kPresetListCmd);
      } else if (m_bVssWatch && host.HasWatchRight()) {
        AskPlatformPresets();
      } else if (!m_bWatching && !m_bVssWatch) {
        host.ClearPresetLists();
      }
    }
    host.PaneMouse(this, t);
    return false;
  }
  if (!grid) return false;
  if (t == QEvent::Wheel) {
    // The render zooms; forward to its window.
    QWidget* w = nullptr;
    if (m_bVssWatch && m_pPlayer) {
      w = m_pPlayer->RenderWidget();
    } else if (m_bWatching) {
      std::lock_guard<CCriticalSection> lock(g_csConfig);
      if (DEV_INFO* entry = FindEntry(m_DevInfo))
        if (CRtspEvents* ev = RenderingObject(*entry)) w = ev->RenderWidget(m_pSurface);
    }
    // A wheel turn over the surface or frame is sent on to the render with its position converted.
    // That copy passes this filter again, now with w as target, so it gets false and the render
    // handles it; without the check it would be sent round without end.
    if (w && w != target) {
      auto* we = static_cast<QWheelEvent*>(event);
      QWheelEvent copy(w->mapFromGlobal(we->globalPosition()), we->globalPosition(), we->pixelDelta(),
                       we->angleDelta(), we->buttons(), we->modifiers(), we->phase(), we->inverted());
      QCoreApplication::sendEvent(w, &copy);
      return true;
    }
    return false;
  }
  if (t == QEvent::MouseMove) {
    if (!host.Exiting()) UpdateCursor();
    if (m_bDragging && m_pDragLabel) m_pDragLabel->move(QCursor::pos() - QPoint(10, 10));
    return false;
  }
  if (t == QEvent::MouseButtonRelease) {
    auto* me = static_cast<QMouseEvent*>(event);
    if (me->button() != Qt::LeftButton) return false;
    m_bLButtonHeld = 0;
    m_dragTimer.stop();
    if (m_bDragging) {
      // The mouse is given back and the label hidden before the search below, or the label itself
      // could be what lies under the pointer.
      releaseMouse();
      if (m_pDragLabel) m_pDragLabel->hide();
      m_bDragging = 0;
      if (host.CurrentPage() == 0) {
        QWidget* under = QApplication::widgetAt(QCursor::pos());
        CVideoWnd* other = nullptr;
        // Climbs from the widget under the pointer to the pane around it, for example from render
        // to surface to pane. A drop on this pane or outside any pane swaps nothing.
        for (QWidget* w = under; w && !other; w = w->parentWidget()) other = qobject_cast<CVideoWnd*>(w);
        if (other && other != this) host.SwapPanes(this, other);
      }
      // The release belonged to the drag and is kept from the render; a plain click's release,
      // below, goes through.
      return true;
    }
    return false;
  }
  return false;
}
