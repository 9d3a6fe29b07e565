/*
 * Builds a Qt toolbar from two constant tables, switches its button set between the live, playback
 * and TV wall pages, and paints a clock at its right end. A click goes through OnButton, which
 * hands layout ids to OnLayoutButton and sends the rest to a handler or straight to the host
 * interface; the panes, talk and sound are worked through that host. Button pictures go through
 * SetPicture, so m_pictures follows what is on screen. The page number, login type, fill mode and
 * device list are globals shared with the rest of the client, and the device records are read and
 * changed here under g_csConfig during a broadcast.
 */
#include "live/VideoToolbarDlg.h"

#include <QDateTime>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <cstring>

#include "app/AppGlobals.h"
#include "app/AppSettings.h"
#include "app/ChannelFileName.h"
#include "app/ConfigRecords.h"
#include "app/StrFunc.h"
#include "components/devctrl/CAuxPTZ.h"
#include "app/Log.h"
#include "app/PageGlobals.h"
#include "live/DlgBroadcast.h"
#include "live/RtspEvents.h"
#include "platform/StringTable.h"
#include "ui/GdipButton.h"

namespace {

// One row of the button table. A picture of 0 leaves the button without an image, and the row's x
// is only its first place, since MoveX shifts some buttons later.
struct ButtonDef {
  int id;
  const char* caption;   // the template's caption (never painted)
  UINT picture;
  UINT tooltip;          // 0: none
  int x;
  int width;
};

// Some rows share a place on the bar, so only one of each pair may be visible at a time: kStream
// and kTvWallDraw at 233, kCapture and kSidePanel at 266, kSound and kPlayers1 at 332, kBroadcast
// and kPlayers2 at 365, kManualRecord and kPlayers4 at 398. SetMode and ShowPlaybackButtons keep
// them apart.
const ButtonDef kButtons[] = {
    {CVideoToolbarDlg::kPointer, "指针", 294, 314, 50, 22},
    {CVideoToolbarDlg::kMove, "移动", 293, 315, 77, 22},
    {CVideoToolbarDlg::kZoomIn, "放大", 292, 316, 104, 22},
    {CVideoToolbarDlg::kZoomOut, "缩小", 295, 317, 131, 22},
    {CVideoToolbarDlg::kSeparator1, "|", 343, 0, 175, 7},
    {CVideoToolbarDlg::kFullScreen, "全屏", 188, 300, 200, 22},
    {CVideoToolbarDlg::kStream, "CIF/D1", 187, 301, 233, 22},
    {CVideoToolbarDlg::kTvWallDraw, "电视墙", 239, 310, 233, 22},
    {CVideoToolbarDlg::kCapture, "抓图", 175, 303, 266, 22},
    {CVideoToolbarDlg::kSidePanel, "隐藏显示", 1409, 1423, 266, 22},
    {CVideoToolbarDlg::kTalk, "对讲", 177, 304, 299, 22},
    {CVideoToolbarDlg::kSound, "声音", 176, 305, 332, 22},
    {CVideoToolbarDlg::kPlayers1, "1路", 179, 0, 332, 22},
    {CVideoToolbarDlg::kBroadcast, "广播", 967, 1083, 365, 22},
    {CVideoToolbarDlg::kPlayers2, "2路", 1408, 0, 365, 22},
    {CVideoToolbarDlg::kManualRecord, "本地录像", 276, 311, 398, 22},
    {CVideoToolbarDlg::kPlayers4, "4路", 180, 0, 398, 22},
    {CVideoToolbarDlg::kPatrol, "轮巡", 240, 309, 431, 22},
    {CVideoToolbarDlg::kLinkage, "告警联动", 230, 307, 464, 22},
    {CVideoToolbarDlg::kFill, "满屏", 232, 308, 497, 22},
    {CVideoToolbarDlg::kLock, "锁屏", 280, 313, 530, 22},
    {CVideoToolbarDlg::kStop, "停止", 178, 302, 563, 22},
    {CVideoToolbarDlg::kStopAll, "停止全部", 208, 306, 596, 22},
    {CVideoToolbarDlg::kRecordAll, "策略录像", 331, 318, 629, 22},
    {CVideoToolbarDlg::kSeparator2, "|", 343, 0, 663, 7},
    {CVideoToolbarDlg::kFlip, "视频倒转", 0, 0, 662, 22},
};

// The layout buttons: id, picture, x, panes.
struct LayoutDef {
  int id;
  UINT picture;
  int x;
  int panes;
};
// Ordered by place, 25 pixels apart from 683 to 958, and not by id: 1027 with 8 panes stands
// before 1026 with 9. The pane count must therefore be looked up and cannot be worked out from the
// id.
const LayoutDef kLayouts[] = {
    {1023, 179, 683, 1},  {1024, 180, 708, 4},  {1025, 181, 733, 6},  {1027, 182, 758, 8},
    {1026, 183, 783, 9},  {1031, 328, 808, 10}, {1032, 325, 833, 13}, {1028, 184, 858, 16},
    {1029, 185, 883, 25}, {1030, 186, 908, 36}, {1033, 326, 933, 49}, {1034, 327, 958, 64},
};

// Shown on the live page only.
const int kLiveButtons[] = {CVideoToolbarDlg::kFullScreen,   CVideoToolbarDlg::kStream,    CVideoToolbarDlg::kStop,
                            CVideoToolbarDlg::kCapture,      CVideoToolbarDlg::kTalk,      CVideoToolbarDlg::kSound,
                            CVideoToolbarDlg::kStopAll,      CVideoToolbarDlg::kLinkage,   CVideoToolbarDlg::kFill,
                            CVideoToolbarDlg::kManualRecord, CVideoToolbarDlg::kRecordAll, CVideoToolbarDlg::kLock,
                            CVideoToolbarDlg::kPatrol,       CVideoToolbarDlg::kBroadcast, CVideoToolbarDlg::kSeparator1,
                            CVideoToolbarDlg::kSeparator2};
const int kMouseTools[] = {CVideoToolbarDlg::kPointer, CVideoToolbarDlg::kMove, CVideoToolbarDlg::kZoomIn,
                           CVideoToolbarDlg::kZoomOut};
// kFullScreen is also in kLiveButtons, so hiding this set takes it away from the live page too
// until SetMode shows it again.
const int kPlaybackButtons[] = {CVideoToolbarDlg::kPlayers1, CVideoToolbarDlg::kPlayers2, CVideoToolbarDlg::kPlayers4,
                                CVideoToolbarDlg::kFullScreen, CVideoToolbarDlg::kSidePanel};
// What a lock disables on this bar (besides the layout buttons).
const int kLockedButtons[] = {CVideoToolbarDlg::kPointer, CVideoToolbarDlg::kMove,      CVideoToolbarDlg::kZoomIn,
                              CVideoToolbarDlg::kZoomOut, CVideoToolbarDlg::kFullScreen, CVideoToolbarDlg::kStream,
                              CVideoToolbarDlg::kStop,    CVideoToolbarDlg::kCapture,   CVideoToolbarDlg::kTalk,
                              CVideoToolbarDlg::kSound,   CVideoToolbarDlg::kStopAll,   CVideoToolbarDlg::kFill,
                              CVideoToolbarDlg::kManualRecord, CVideoToolbarDlg::kBroadcast, CVideoToolbarDlg::kPatrol,
                              CVideoToolbarDlg::kRecordAll};

// The first record of the entry's channel, known by its file name (a
// recorder's channel by its recorder's id).
DEV_INFO* FindBroadcastRecord(const DEV_INFO& entry) {
  // Matching by name leads from the broadcast page's own entry to the record in g_lstDevInfo, so
  // that state set by the callers lands in the shared record. Both callers hold g_csConfig while
  // they use the returned pointer, and they must handle null when the device is no longer listed.
  const std::string name = ChannelFileName(entry);
  for (DEV_INFO& d : g_lstDevInfo)
    if (ChannelFileName(d) == name) return &d;
  return nullptr;
}

}  // namespace

CVideoToolbarDlg::CVideoToolbarDlg(QWidget* parent, int mode, VideoToolbarHost* host)
    : QWidget(parent), m_nMode(mode), m_pHost(host) {
  setObjectName("CVideoToolbarDlg");
  OnInitDialog();
}

CVideoToolbarDlg::~CVideoToolbarDlg() = default;

// Gives 0 for an id that is not a layout button, which OnButton uses as its test for the two
// kinds; a layout row must therefore have a pane count above 0.
int CVideoToolbarDlg::LayoutPanes(int id) {
  for (const LayoutDef& l : kLayouts)
    if (l.id == id) return l.panes;
  return 0;
}

void CVideoToolbarDlg::OnInitDialog() {
  auto make = [this](int id, const char* caption, UINT picture, UINT tooltip, int x, int w) {
    // The bar is the Qt parent and deletes the button; m_buttons holds plain pointers that must
    // not be deleted separately.
    auto* b = new CGdipButton(this);
    b->setProperty("ctrlId", id);
    b->setObjectName(QString::number(id));
    b->SetButtonText(QString());
    b->setAccessibleName(QString::fromUtf8(caption));
    b->setGeometry(x, 10, w, 22);
    b->installEventFilter(this);
    if (tooltip) b->SetTooltip(LoadStr(tooltip));
    // The button must be in the map before SetPicture runs, because SetPicture finds it by id and
    // silently does nothing for an unknown one.
    m_buttons[id] = b;
    if (picture) SetPicture(id, picture);
    // Separators are ordinary buttons that are disabled and have no click handler, so they only
    // show their picture.
    if (id == kSeparator1 || id == kSeparator2) {
      b->setEnabled(false);
    } else {
      QObject::connect(b, &QPushButton::clicked, this, [this, id] { OnButton(id); });
    }
    return b;
  };
  for (const ButtonDef& d : kButtons) make(d.id, d.caption, d.picture, d.tooltip, d.x, d.width);
  for (const LayoutDef& l : kLayouts) make(l.id, "", l.picture, 0, l.x, 22);
  // Hidden until a mode shows them; the flip button is never shown.
  for (int id : {int(kTvWallDraw), int(kFlip), int(kSidePanel), int(kPlayers1), int(kPlayers2), int(kPlayers4)})
    Show(id, false);
  SetFillLook(g_nFilpMode != 0);
  SetStrategyRecordLook();
  // Each second only the clock's strip is repainted (with room for a wider text).
  QObject::connect(&m_clock, &QTimer::timeout, this, [this] {
    // The strip starts 40 pixels left of the last clock and runs to the bar's right end: with a
    // width of 1200 and a clock at 1000 it covers 960 to 1200. Until the first paint has set
    // m_rcClock the whole bar is repainted.
    if (m_rcClock.isValid())
      update(QRect(m_rcClock.left() - 40, 0, width() - m_rcClock.left() + 40, height()));
    else
      update();
  });
  // On a narrower screen the timer stays stopped, and paintEvent takes a stopped timer as the sign
  // to draw no clock.
  if (g_nScreenWidth >= kClockMinScreenWidth) m_clock.start(kClockTimerMs);
  if (g_nLoginType != 0) m_buttons[kBroadcast]->setEnabled(false);
}

CGdipButton* CVideoToolbarDlg::Button(int id) const {
  auto it = m_buttons.find(id);
  return it == m_buttons.end() ? nullptr : it->second;
}

// Gives 0 when the id has had no picture set, as for the flip button after start.
UINT CVideoToolbarDlg::Picture(int id) const {
  auto it = m_pictures.find(id);
  return it == m_pictures.end() ? 0 : it->second;
}

void CVideoToolbarDlg::SetPicture(int id, UINT picture) {
  CGdipButton* b = Button(id);
  if (!b) return;
  m_pictures[id] = picture;
  b->LoadNormalImage(picture, "PNG");
  b->update();
}

void CVideoToolbarDlg::Show(int id, bool show) {
  if (CGdipButton* b = Button(id)) b->setVisible(show);
}

void CVideoToolbarDlg::MoveX(int id, int x) {
  if (CGdipButton* b = Button(id)) b->move(x, b->y());
}

// Chooses the visible buttons for the page. The TV wall hides everything and then brings back
// patrol, moved to 200, and the wall drawing button beside it at 233. Otherwise the mouse tools
// are shown, while the layout and live buttons appear only on page 0 with bNoLive at 0. Since
// g_nCurPage is read here, it must be set before the call.
void CVideoToolbarDlg::SetMode(int bTvWall, int bNoLive) {
  m_nTvWallMode = bTvWall;
  if (bTvWall) {
    for (auto& [id, b] : m_buttons) b->setVisible(false);
    MoveX(kPatrol, 200);
    Show(kPatrol, true);
    Show(kTvWallDraw, true);
    Show(kBroadcast, false);
  } else {
    Show(kTvWallDraw, false);
    for (int id : kMouseTools) Show(id, true);
    const bool live = g_nCurPage == 0 && bNoLive == 0;
    for (const LayoutDef& l : kLayouts) Show(l.id, live);
    for (int id : kLiveButtons) Show(id, live);
    MoveX(kPatrol, 431);
  }
  // Each change of mode puts back the picture the patrol button started with.
  SetPicture(kPatrol, 240);
  if (g_nLoginType != 0) m_buttons[kBroadcast]->setEnabled(false);
  update();
}

// With show set, the bar reads full screen at 200, fill at 233, side panel at 266, a separator at
// 299 and the player layouts at 332, 365 and 398. Call it after SetMode when entering playback, as
// SetMode hides full screen and fill off the live page. When leaving, call it before SetMode, as
// hiding this set also removes full screen and both separators, which the live page needs.
void CVideoToolbarDlg::ShowPlaybackButtons(bool show) {
  for (int id : kPlaybackButtons) Show(id, show);
  MoveX(kFill, show ? 233 : 497);
  MoveX(kSeparator2, show ? 299 : 663);
  // The record search page has its own fill button at the left.
  if (show) Show(kFill, true);
  Show(kSeparator1, show);
  Show(kSeparator2, show);
}

void CVideoToolbarDlg::SetRecordAllButton(UINT image, const QString& tooltip) {
  m_nRecordAllImage = image;
  m_strRecordAllTip = tooltip;
  SetPicture(kRecordAll, image);
  if (CGdipButton* b = Button(kRecordAll)) b->SetTooltip(tooltip);
}

void CVideoToolbarDlg::SetManualRecordButton(bool recording) {
  SetPicture(kManualRecord, recording ? 275 : 276);
  if (CGdipButton* b = Button(kManualRecord)) b->SetTooltip(LoadStr(recording ? 333 : 311));
}

// A tooltip of 0 keeps the present tooltip and changes only the picture.
void CVideoToolbarDlg::SetButtonImage(int button, int png, int tooltip) {
  SetPicture(button, static_cast<UINT>(png));
  if (CGdipButton* b = Button(button); b && tooltip) b->SetTooltip(LoadStr(static_cast<UINT>(tooltip)));
}

// With no schemes or no devices the button takes the off look, picture 331 with text 318.
void CVideoToolbarDlg::SetStrategyRecordLook() {
  int allOn = 0;
  for (const REC_SCHEME_INFO* s : g_lstRecSchemeInfo) allOn = (s->OnOff == 1 && !g_lstDevInfo.empty()) ? 1 : 0;
  SetRecordAllButton(allOn ? 330 : 331, LoadStr(allOn ? 332 : 318));
}

void CVideoToolbarDlg::OnButton(int id) {
  // Layout ids are sorted out before the host test because OnLayoutButton makes its own. The
  // handlers called further down mostly use m_pHost without a test and rely on the one below, so
  // they need a host if called from elsewhere.
  if (LayoutPanes(id)) {
    OnLayoutButton(id);
    return;
  }
  VideoToolbarHost* h = m_pHost;
  if (!h) return;
  switch (id) {
    case kPointer: OnMouseTool(0); return;
    case kMove: OnMouseTool(3); return;
    case kZoomIn: OnMouseTool(1); return;
    case kZoomOut: OnMouseTool(2); return;
    case kFullScreen:
      // Playback has its own full screen, used on page 1 or by a bar built with mode 3. On pages
      // other than 0 and 1 a bar of another mode does nothing.
      if (g_nCurPage == 1 || m_nMode == 3)
        h->SearchToggleFullScreen();
      else if (g_nCurPage == 0)
        h->ToggleMainFullScreen();
      return;
    case kStream: h->SwitchStream(ToolbarGrid::CurrentOrMain); return;
    case kStop:
      // Stop acts on the current grid alone and does nothing without one, whereas stream, capture
      // and manual record pass CurrentOrMain.
      if (h->HasCurrentGrid()) h->StopSelectedWatch(ToolbarGrid::Current);
      return;
    case kCapture: h->SnapShot(ToolbarGrid::CurrentOrMain); return;
    case kManualRecord: h->ToggleManualRecord(ToolbarGrid::CurrentOrMain); return;
    case kFlip: h->FlipSelected(ToolbarGrid::Main); return;
    case kTalk: OnTalk(); return;
    case kSound: OnSound(); return;
    case kBroadcast: OnBroadcast(); return;
    case kLinkage: SetPicture(kLinkage, h->ToggleAlarmLinkage() ? 229 : 230); return;
    case kTvWallDraw: h->ShowTVWallDraw(); return;
    case kPlayers1: h->SearchSetPlayerLayout(1); return;
    case kPlayers2: h->SearchSetPlayerLayout(2); return;
    case kPlayers4: h->SearchSetPlayerLayout(4); return;
    case kSidePanel: h->SearchToggleSidePanel(); return;
    case kRecordAll: OnDefaultRec(); return;
    case kStopAll: OnStopAll(); return;
    case kPatrol: OnPatrol(); return;
    case kFill: OnFill(); return;
    case kLock: OnLock(); return;
    default: return;
  }
}

void CVideoToolbarDlg::OnLayoutButton(int id) {
  // Always the main grid, never a monitor grid.
  if (m_pHost) m_pHost->SetMainLayout(LayoutPanes(id));
}

// The tool numbers are 0 for pointer, 1 for zoom in, 2 for zoom out and 3 for move. On the map,
// which is mode 2 or page 5, only the map gets the tool; elsewhere both the live panes and the
// search page get it, so the two stay in step.
void CVideoToolbarDlg::OnMouseTool(int mode) {
  if (m_nMode == 2 || g_nCurPage == 5) {
    m_pHost->SetMapTool(mode);
    return;
  }
  m_pHost->SetMouseModeAll(mode);
  m_pHost->SearchSetMouseZoom(mode);
}

void CVideoToolbarDlg::OnTalk() {
  VideoToolbarHost& h = *m_pHost;
  if (m_bBroadcast) {
    h.ShowMessage(LoadStr(1079), 2);
    return;
  }
  if (h.GridTalking(ToolbarGrid::Main)) {
    // Speak works as a switch here. A result of 0 ends the press; any other result goes on to open
    // a talk on the current pane.
    if (h.Speak(ToolbarGrid::Main) == 0) return;   // that talk ended
  }
  // Sound is closed before the talk check, so it stays closed even if the check then refuses the
  // talk. OnSound does it the other way round and leaves the sound alone when refused.
  h.CloseOtherSound();
  if (h.CheckTalkFree() != 0) {
    h.ShowMessage(LoadStr(443), 2);
    return;
  }
  h.Speak(ToolbarGrid::CurrentOrMain);
}

void CVideoToolbarDlg::OnSound() {
  VideoToolbarHost& h = *m_pHost;
  if (m_bBroadcast) {
    h.ShowMessage(LoadStr(1079), 2);
    return;
  }
  if (h.CheckTalkFree() != 0) {
    h.ShowMessage(LoadStr(443), 2);
    return;
  }
  // A second press closes the sound and opens none.
  if (h.CloseOtherSound() == -1) h.Sound(ToolbarGrid::CurrentOrMain);
}

// Starts or stops a broadcast to the devices listed on the broadcast page. It refuses while a talk
// is open or a sound is playing, and OnTalk and OnSound in turn refuse while m_bBroadcast is set.
void CVideoToolbarDlg::OnBroadcast() {
  if (!m_pHost) return;
  VideoToolbarHost& h = *m_pHost;
  if (m_bBroadcast) {
    StopBroadcast();
    return;
  }
  if (h.CheckTalkFree() != 0 || h.AlarmPaneTalking()) {
    h.ShowMessage(LoadStr(443), 2);
    return;
  }
  if (h.GridSoundOn(ToolbarGrid::Main) || h.AlarmPaneSound()) {
    h.ShowMessage(LoadStr(1088), 2);
    return;
  }
  CDlgBroadcast* page = h.BroadcastPage();
  // Codec 0 means 8000 Hz mono; any other codec means 16000 Hz with two channels. A missing page
  // counts as codec 0 here, so these lines can stand before the test for null.
  const int codec = page ? page->m_nCodec : 0;
  const int rate = codec == 0 ? 8000 : 16000;
  const int channels = codec == 0 ? 1 : 2;
  if (!page || page->m_lstBroadcast.empty()) {
    h.ShowMessage(LoadStr(1081), 2);
    return;
  }
  CAuxPTZ* aux = nullptr;
  std::vector<int> online;
  {
    // This first pass only finds out whether a device can be reached and which CAuxPTZ will start
    // the sound; the last one on line is kept. The lock is released before StartBroadcast, so that
    // call does not run under g_csConfig.
    std::lock_guard<CCriticalSection> lock(g_csConfig);
    for (const DEV_INFO& entry : page->m_lstBroadcast) {
      DEV_INFO* d = FindBroadcastRecord(entry);
      if (d && d->Online && d->AuxPtz) {
        aux = d->AuxPtz;
        online.push_back(d->AuxPtzId);
      }
    }
  }
  // A broadcast that would reach no device is not started.
  if (online.empty() || !aux) {
    WriteLog(6, "CVideoToolbarDlg: no device of the broadcast list is on line; broadcast not started.");
    h.ShowMessage(LoadStr(39801), 2);
    return;
  }
  const int r = aux->StartBroadcast(codec, rate, 16, channels);
  WriteLog(6, "CVideoToolbarDlg: start broadcast, codec=%d, samplerate=%d, channels=%d, ret=%d", codec, rate, channels,
           r);
  {
    std::lock_guard<CCriticalSection> lock(g_csConfig);
    for (const DEV_INFO& entry : page->m_lstBroadcast) {
      // Records are looked up again because the lock was released in between: the list may have
      // changed, and a device may have gone off line since the first pass.
      DEV_INFO* d = FindBroadcastRecord(entry);
      if (!d || !d->Online || !d->AuxPtz) continue;   // off line: skipped
      // StartBroadcast was called once, but each device is added through its own CAuxPTZ with its
      // own id.
      d->AuxPtz->AddBroadcastDevice(d->AuxPtzId);
      d->TalkState = 1;
    }
  }
  m_bBroadcast = 1;
  SetPicture(kBroadcast, 968);
}

// Undoes OnBroadcast. With no host or page it still clears m_bBroadcast and restores the picture,
// so talk and sound are not left blocked.
void CVideoToolbarDlg::StopBroadcast() {
  CDlgBroadcast* page = m_pHost ? m_pHost->BroadcastPage() : nullptr;
  CAuxPTZ* aux = nullptr;
  if (page) {
    std::lock_guard<CCriticalSection> lock(g_csConfig);
    for (const DEV_INFO& entry : page->m_lstBroadcast) {
      DEV_INFO* d = FindBroadcastRecord(entry);
      // Online is not tested, unlike at the start, so a device that dropped off line during the
      // broadcast also gets its state cleared.
      if (!d || !d->AuxPtz) continue;
      aux = d->AuxPtz;
      for (CRtspEvents* s : {d->MainStream, d->SubStream})
        if (s) s->SetBroadcastState(0);
      d->TalkState = 0;
    }
  }
  // Called once after the lock is released, and skipped if no listed device has a CAuxPTZ.
  if (aux) aux->StopBroadcast();
  WriteLog(6, "CVideoToolbarDlg: stop broadcast.");
  m_bBroadcast = 0;
  SetPicture(kBroadcast, 967);
}

void CVideoToolbarDlg::OnStopAll() {
  // Asks only when something is open; its OK runs StopAllWatch.
  if (m_pHost->AnyPaneOpen()) m_pHost->ShowMessage(LoadStr(319), 9);
}

void CVideoToolbarDlg::StopAllWatch() {
  ++m_nStopAllWatch;
  if (m_pHost) m_pHost->StopAllWatch();
  // Both pictures return to their starting ones, since closing the panes ends their sound and
  // talk.
  SetPicture(kSound, 176);
  SetPicture(kTalk, 177);
}

// A bar of mode 1 acts only while the wall page is in patrol mode. A bar of mode 0 patrols the
// live panes on page 0 and the wall on page 4, if there is a wall page. Other combinations do
// nothing.
void CVideoToolbarDlg::OnPatrol() {
  VideoToolbarHost& h = *m_pHost;
  if (h.HasTvWallPage() && h.TvWallPatrolMode() && m_nMode == 1) {
    h.TvWallPatrol();
    return;
  }
  if (m_nMode != 0) return;
  if (g_nCurPage == 0)
    h.TogglePatrol(h.HasTvWallPage() ? ToolbarGrid::CurrentOrMain : ToolbarGrid::Main);
  else if (g_nCurPage == 4 && h.HasTvWallPage())
    h.TvWallPatrol();
}

// The new mode is stored first because the later calls pass it on. ToggleFillAll takes no value
// and simply switches, while the search page and its bar are told the mode itself.
void CVideoToolbarDlg::OnFill() {
  g_nFilpMode = g_nFilpMode ? 0 : 1;
  m_pHost->ToggleFillAll();
  m_pHost->SearchSetFullDisplay(g_nFilpMode);
  SetFillLook(g_nFilpMode != 0);
  m_pHost->SetSearchBarFillLook(g_nFilpMode != 0);
}

void CVideoToolbarDlg::OnLock() {
  // Locking needs no login; unlocking does, and a refused login leaves everything locked.
  if (m_bLocked && !m_pHost->UnlockWithLogin()) return;
  // The new enabled state equals the old lock state: pressed while unlocked, m_bLocked is 0, so
  // the controls are disabled and m_bLocked becomes 1.
  const bool enable = m_bLocked != 0;
  m_pHost->EnableLockedWindows(enable);
  for (const LayoutDef& l : kLayouts) Button(l.id)->setEnabled(enable);
  // Buttons are used without a null test, so an id in kLockedButtons must also have a row in
  // kButtons. The lock button is left out of that list on purpose, as it must stay usable for
  // unlocking.
  for (int id : kLockedButtons) Button(id)->setEnabled(enable);
  // The loop above has just enabled broadcast along with the others, so it must be disabled again
  // for a login type other than 0.
  if (g_nLoginType != 0) Button(kBroadcast)->setEnabled(false);
  m_bLocked = enable ? 0 : 1;
  SetPicture(kLock, m_bLocked ? 279 : 280);
}

void CVideoToolbarDlg::OnDefaultRec() {
  // The right is checked before the host is asked to do anything; without it the user only gets a
  // message.
  if (!m_pHost->HasRecordRight()) {
    m_pHost->ShowMessage(LoadStr(285), 2);
    return;
  }
  WriteLog(6, "CVideoToolbarDlg::OnBnClickedBtnDefaultRec(): Begin...");
  m_pHost->OnDefaultRec();
  WriteLog(6, "CVideoToolbarDlg::OnBnClickedBtnDefaultRec(): End.");
}

QColor CVideoToolbarDlg::ClockBackground() const {
  return m_bDeviceList ? QColor(230, 230, 230) : QColor(246, 244, 245);
}

void CVideoToolbarDlg::paintEvent(QPaintEvent*) {
  // The background picture is read on every paint; the buttons blend with it.
  QImage canvas(size(), QImage::Format_ARGB32_Premultiplied);
  canvas.fill(QColor(236, 240, 245));
  {
    // The inner block ends this painter before the canvas is drawn and handed to the buttons.
    QPainter p(&canvas);
    m_bk.DrawImageFile(GetResourceDir() + "Images/VideoTablebk.png", rect(), &p);
  }
  QPainter p(this);
  p.drawImage(0, 0, canvas);
  // Buttons blend with a copy of the canvas, taken only while they have none, so the canvas must
  // be complete by now. It holds no clock, which is drawn straight on the bar afterwards.
  for (auto& [id, b] : m_buttons)
    if (!b->HasBackground()) b->CaptureBackground(canvas);
  if (!m_clock.isActive()) return;
  const QString text = QDateTime::currentDateTime().toString("yyyy-MM-dd HH:mm:ss");
  const QFontMetrics fm(font());
  const int hostWidth = m_pHost ? m_pHost->HostWidth() : width();
  const int w = hostWidth > 0 ? hostWidth : width();
  const int tw = fm.horizontalAdvance(text);
  // The host's coordinates, drawn on this bar.
  const int left = w - tw - 35 - x();
  m_rcClock = QRect(left, 10, tw + 25, fm.height());
  p.fillRect(m_rcClock, ClockBackground());
  p.setPen(Qt::black);
  p.drawText(m_rcClock, Qt::AlignCenter, text);
}

bool CVideoToolbarDlg::eventFilter(QObject* watched, QEvent* e) {
  switch (e->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
      const int key = static_cast<QKeyEvent*>(e)->key();
      // Returning true swallows the key, so a focused button is not pressed by Space or Enter.
      if (key == Qt::Key_Escape || key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) return true;
      break;
    }
    case QEvent::MouseButtonRelease:
      // A PTZ move held from the panel ends at any left button release.
      if (static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton && m_pHost) m_pHost->StopPtzMove();
      break;
    default: break;
  }
  return QWidget::eventFilter(watched, e);
}

void CVideoToolbarDlg::keyPressEvent(QKeyEvent* e) {
  // Esc, Enter and Space never reach the buttons or the host.
  switch (e->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    // Accepting the event keeps Qt from passing it to the parent widget.
    case Qt::Key_Space: e->accept(); return;
    default: QWidget::keyPressEvent(e);
  }
}
