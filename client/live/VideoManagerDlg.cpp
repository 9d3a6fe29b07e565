/*
 * Lays out the grid's 64 panes: they are created once and afterwards only moved, shown or hidden,
 * so a pane's number stays its index in m_pVideoWnd. Create must run before a layout can take
 * effect. Presses and double clicks from the panes end in OnPaneMouse, which works on the shared
 * state m_nSelWnd, m_bMaximized and m_bFullScreen. A change of size goes through ToggleFullScreen,
 * which sets m_bRelayout so that the layout in force is computed again. Tour steps arrive as
 * posted messages in OnMessage.
 */
#include "live/VideoManagerDlg.h"

#include <QCloseEvent>
#include <QEvent>
#include <QKeyEvent>
#include <QPainter>

#include <cstring>

#include "app/AppGlobals.h"
#include "app/AppSettings.h"
#include "app/DeviceRegistry.h"
#include "app/Log.h"
#include "live/LiveHost.h"
#include "live/VideoWnd.h"
#include "platform/WinMessages.h"
#include "ui/ResMsgDlg.h"

namespace {

// The grid's background, shown in the pixels no pane covers.
const QColor kGridBackground(16, 16, 16);

// Toolbar buttons and pictures that mirror the selected pane.
constexpr int kBtnTalk = 1021;
constexpr int kBtnRecord = 1286;
constexpr int kBtnTour = 1284;

}  // namespace

// All pane slots are null until Create. The handler given to m_wnd uses this; m_wnd is the last
// member declared, so it is destroyed before the members its handler reads.
CVideoManagerDlg::CVideoManagerDlg(const RECT& rect, QWidget* parent)
    : QWidget(parent),
      m_rcNormal(rect),
      m_rcCurrent(rect),
      m_rcFullScreen{0, 0, g_nScreenWidth, g_nScreenHeight},
      m_wnd([this](UINT msg, WPARAM w, platform::Payload& p) { return OnMessage(msg, w, p); }) {
  setObjectName(QStringLiteral("CVideoManagerDlg"));
  setFocusPolicy(Qt::ClickFocus);
}

CVideoManagerDlg::~CVideoManagerDlg() {
  // The tour tick first: nothing may step a pane that is going.
  m_bPatrolReady = 0;
  m_pPatrol.reset();
  for (int i = 0; i < kPaneCount; ++i) {
    if (!m_pVideoWnd[i]) continue;
    if (IsPatrolRunning(i)) StopPatrol(i);
    m_pVideoWnd[i]->StopWatch(1);
    delete m_pVideoWnd[i];
    // The lookups test each slot for null, so one that runs while the later panes stop skips the
    // panes already deleted.
    m_pVideoWnd[i] = nullptr;
  }
  delete m_pMsgDlg;
  m_pMsgDlg = nullptr;
}

// Without a parent the grid is a frameless window of its own. The order matters: the layout needs
// the panes and reads width() and height(), so CreatePanes and Place come before SetDispMode.
// m_bPatrolReady is set late because it switches KeepRect on.
void CVideoManagerDlg::Create(QWidget* parent) {
  if (parent)
    setParent(parent);
  else
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
  m_pMsgDlg = new CResMsgDlg(this);
  CreatePanes();
  Place(m_rcNormal);
  SetDispMode(g_nDefDisplayMode, false);
  m_pPatrol = std::make_unique<CScreenPatrol>(static_cast<PatrolPanes&>(*this));
  m_pPatrol->Init();
  m_pPatrol->SetReady();
  m_bPatrolReady = 1;
  hide();
}

// The number given to a pane must equal its index: ShowLayout places panes by GetWndNo, while
// selection, tours and the saved entries use the index. A slot already filled is left alone.
void CVideoManagerDlg::CreatePanes() {
  for (int i = 0; i < kPaneCount; ++i) {
    if (m_pVideoWnd[i]) continue;
    auto* pane = new CVideoWnd(this, 0, 0);
    pane->SetWndNo(i);
    pane->hide();
    m_pVideoWnd[i] = pane;
  }
}

// setGeometry can send move and resize events before it returns; m_bPlacing makes KeepRect ignore
// them, so the grid does not correct its own move.
void CVideoManagerDlg::Place(const RECT& rc) {
  m_bPlacing = true;
  setGeometry(rc.ToQRect());
  m_bPlacing = false;
  update();
}

// Whatever other code does to the window, the grid keeps its own rectangle;
// only full screen changes it.
void CVideoManagerDlg::KeepRect() {
  if (!m_bPatrolReady || m_bPlacing) return;
  if (geometry() != m_rcCurrent.ToQRect()) Place(m_rcCurrent);
}

void CVideoManagerDlg::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  KeepRect();
}

void CVideoManagerDlg::moveEvent(QMoveEvent* e) {
  QWidget::moveEvent(e);
  KeepRect();
}

void CVideoManagerDlg::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), kGridBackground);
}

// Esc and Enter never close the grid; Alt+F4 does not close a monitor grid.
void CVideoManagerDlg::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Escape) OnKeyDown(27);
  e->accept();
}

void CVideoManagerDlg::closeEvent(QCloseEvent* e) { e->ignore(); }

void CVideoManagerDlg::MakeCurrent() { LiveHost().SetCurrentGrid(this); }

// Matches the pane's own pointer only; a window inside a pane gives -1. ChangeDispWnd therefore
// climbs the parents and asks for each one. The test of w keeps null from matching an empty slot.
int CVideoManagerDlg::PaneIndexOf(const QWidget* w) const {
  for (int i = 0; i < kPaneCount; ++i)
    if (w && m_pVideoWnd[i] == w) return i;
  return -1;
}

// Reaches two levels down: a render window's parent is the surface and its grandparent the pane. A
// window directly in the pane that is not its surface gives -1.
int CVideoManagerDlg::PaneUnder(const QWidget* w) const {
  if (!w) return -1;
  const QWidget* parent = w->parentWidget();
  const QWidget* grand = parent ? parent->parentWidget() : nullptr;
  for (int i = 0; i < kPaneCount; ++i) {
    const CVideoWnd* p = m_pVideoWnd[i];
    if (p && (w == p || w == p->Surface() || grand == p)) return i;
  }
  return -1;
}

int CVideoManagerDlg::FindPaneOfDevice(const DEV_INFO& dev) const {
  for (int i = 0; i < kPaneCount; ++i) {
    const CVideoWnd* p = m_pVideoWnd[i];
    if (p && p->m_bWatching && DeviceRegistry::SameChannel(p->m_DevInfo, dev)) return i;
  }
  return -1;
}

int CVideoManagerDlg::FindPaneOfPlatformChannel(const VSS_DEV_ITEM& item) const {
  for (int i = 0; i < kPaneCount; ++i) {
    const CVideoWnd* p = m_pVideoWnd[i];
    // Its node, its device's address and its name: a child's recorders
    // all have a "Channel-2".
    const VSS_DEV_ITEM* shown = p && p->m_bVssWatch ? &p->m_VssItem.Item : nullptr;
    if (shown && std::strcmp(shown->szNodeMac, item.szNodeMac) == 0 &&
        std::strcmp(shown->szAddress, item.szAddress) == 0 && std::strcmp(shown->szName, item.szName) == 0)
      return i;
  }
  return -1;
}

void CVideoManagerDlg::RemoveSelectFrame() {
  // Acts on m_nSelWnd as it is now, so call it before changing the selection, or the old pane
  // keeps its frame.
  if (CVideoWnd* p = Pane(m_nSelWnd)) p->DrawSelectFrame(false);
}

// ---------------------------------------------------------------- layouts

int CVideoManagerDlg::SetDispMode(int paneCount, bool fullScreen) {
  WriteLog(6, "CVideoManagerDlg: display mode. mode=%d", paneCount);
  if (!CVideoWndCoord::IsLayout(paneCount)) {
    // A count no layout has (a hand-edited or foreign file) would leave the
    // grid without panes: fall back to nine.
    WriteLog(3, "CVideoManagerDlg: unknown display mode %d, nine panes instead.", paneCount);
    paneCount = 9;
  }
  if (!m_pVideoWnd[0]) return 0;  // no panes before Create
  if (paneCount == 1)
    ShowLayout1(fullScreen);
  else
    ShowLayout(paneCount, fullScreen);
  // Stored after the layout ran, because ShowLayout and ShowLayout1 compare the old value with the
  // new count to see whether anything changes.
  m_nDispMode = paneCount;
  return 0;
}

int CVideoManagerDlg::HideAllPanes() {
  for (CVideoWnd* p : m_pVideoWnd)
    if (p) p->hide();
  return 0;
}

int CVideoManagerDlg::ShowLayout(int n, bool fullScreen) {
  // The same count again is skipped, for example 4 while 4 is shown, unless ToggleFullScreen asked
  // for a new computation or one pane is maximised over the layout.
  if (m_nDispMode == n && m_bRelayout == 0 && !m_bMaximized) return 0;
  m_bFullScreen = fullScreen;
  RemoveSelectFrame();
  if (n == 13 || n == 16) HideAllPanes();
  const CVideoWndCoord coord(0, 0, width(), height(), n);
  for (CVideoWnd* p : m_pVideoWnd) {
    if (!p) continue;
    const int no = p->GetWndNo();
    if (no >= 0 && no < n) {
      const WND_COORD& rc = *coord.Pane(no);
      p->SetInLayout(true);
      p->MoveTo(rc.x, rc.y, rc.width, rc.height);
      p->show();
    } else {
      p->SetInLayout(false);
      p->hide();
    }
  }
  // A selection the new layout does not show falls back to pane 0: with pane 6 selected, going to
  // four panes (0 to 3) selects 0.
  if (m_nSelWnd > n - 1) m_nSelWnd = 0;
  if (n <= 8) {
    Pane(m_nSelWnd)->DrawSelectFrame(true);
    m_nShowCount = n;
    m_bMaximized = false;
    AutoSwitchStream(n, 1);
  } else {
    // m_nShowCount still holds the old count here. Going from 4 to 9 panes moves them to the sub
    // stream; going from 16 to 9 does not, as that was done on the way up. Setting the count
    // earlier would defeat the test.
    if (m_nShowCount < 9) AutoSwitchStream(n, 0);
    Pane(m_nSelWnd)->DrawSelectFrame(true);
    m_nShowCount = n;
    m_bMaximized = false;
  }
  return 0;
}

int CVideoManagerDlg::ShowLayout1(bool fullScreen) {
  if (m_nDispMode == 1 && m_bRelayout == 0 && !m_bMaximized) return 0;
  m_bFullScreen = fullScreen;
  RemoveSelectFrame();
  const CVideoWndCoord coord(0, 0, width(), height(), 1);
  for (CVideoWnd* p : m_pVideoWnd) {
    if (!p) continue;
    // One pane shows the selected pane, whatever its number: with pane 5 selected, pane 5 gets the
    // single rectangle and is the only one marked as in the layout.
    if (p->GetWndNo() == m_nSelWnd) {
      const WND_COORD& rc = *coord.Pane(0);
      p->SetInLayout(true);
      p->MoveTo(rc.x, rc.y, rc.width, rc.height);
      p->show();
      SingleStreamRule(p);
    } else {
      p->SetInLayout(false);
      p->hide();
    }
  }
  Pane(m_nSelWnd)->DrawSelectFrame(true);
  m_nShowCount = 1;
  m_bMaximized = false;
  return 0;
}

// Maximising hid the other panes but left their in-layout marks, so these tell which to show
// again. Counting them brings m_nShowCount from 1 back to the layout's count.
int CVideoManagerDlg::RestoreMaximized() {
  m_bMaximized = false;
  CVideoWnd* sel = Pane(m_nSelWnd);
  sel->DrawSelectFrame(false);
  sel->MoveTo(m_rcMaxSaved.x, m_rcMaxSaved.y, m_rcMaxSaved.width, m_rcMaxSaved.height);
  m_nShowCount = 0;
  for (CVideoWnd* p : m_pVideoWnd) {
    if (!p || !p->IsInLayout()) continue;
    p->show();
    ++m_nShowCount;
  }
  sel->DrawSelectFrame(true);
  return 0;
}

int CVideoManagerDlg::ToggleFullScreen() {
  // Without this a toggle would stop at the unchanged-layout test and the panes would keep their
  // old size. m_bFullScreen keeps its old value until SetDispMode, so the lines before it read it
  // as the state being left.
  m_bRelayout = 1;
  m_rcCurrent = m_bFullScreen ? m_rcNormal : m_rcFullScreen;
  Place(m_rcCurrent);
  if (!m_bFullScreen) raise();
  SetDispMode(m_bMaximized ? 1 : m_nDispMode, !m_bFullScreen);
  LiveHost().FocusMainWindow();
  m_bRelayout = 0;
  return 0;
}

// ---------------------------------------------------------------- selection

void CVideoManagerDlg::UpdateToolbarFromPane(int n) {
  const CVideoWnd* p = Pane(n);
  CLiveHost& host = LiveHost();
  host.SetToolbarButton(kBtnTalk, p->m_bSpeak ? 211 : 177, 0);
  if (p->m_bManualRec)
    host.SetToolbarButton(kBtnRecord, 275, 333);
  else
    host.SetToolbarButton(kBtnRecord, 276, 311);
  host.SetToolbarButton(kBtnTour, IsPatrolRunning(n) ? 238 : 240, 0);
}

// The sound goes with the selection: closed on the old pane, opened on n.
void CVideoManagerDlg::MoveSound(int n) {
  // OnSound toggles the pane in m_nSelWnd, so the first call closes the old pane and the second,
  // after the change, opens n. Call this only while m_bSoundOn is set, or the first call would
  // open sound instead.
  const int old = m_nSelWnd;
  OnSound();
  m_nSelWnd = n;
  MakeCurrent();
  OnSound();
  WriteLog(6, "Change the video sound. close=%d, open=%d", old, n);
}

int CVideoManagerDlg::OnPaneMouse(int message, int n) {
  CVideoWnd* pane = Pane(n);
  if (!pane) return 0;
  if (message == QEvent::MouseButtonDblClick) {
    if (m_bFullScreen) {
      ToggleFullScreen();
      return 0;
    }
    // A one-pane layout has nothing to maximise, so the double click goes to full screen instead.
    if (m_nShowCount == 1 && !m_bMaximized) {
      ToggleFullScreen();
      return 0;
    }
    if (!m_bMaximized) {
      RemoveSelectFrame();
      m_nSelWnd = n;
      MakeCurrent();
      m_bMaximized = true;
      HideAllPanes();
      // Saved before MoveTo enlarges the pane; RestoreMaximized puts it back on this rectangle.
      pane->GetPaneRect(m_rcMaxSaved.x, m_rcMaxSaved.y, m_rcMaxSaved.width, m_rcMaxSaved.height);
      const CVideoWndCoord coord(0, 0, width(), height(), 1);
      const WND_COORD& rc = *coord.Pane(0);
      pane->MoveTo(rc.x, rc.y, rc.width, rc.height);
      pane->show();
      pane->DrawSelectFrame(true);
      MaximizeStreamRule(pane);
      m_nShowCount = 1;
      return 0;
    }
    RestoreStreamRule(Pane(m_nSelWnd));
    RestoreMaximized();
    return 0;
  }
  RemoveSelectFrame();
  // Has to come before m_nSelWnd changes, since MoveSound closes the sound on the pane still
  // selected.
  if (n != m_nSelWnd && m_bSoundOn) MoveSound(n);
  m_nSelWnd = n;
  MakeCurrent();
  UpdateToolbarFromPane(n);
  pane->DrawSelectFrame(true);
  if (pane->m_bWatching)
    LiveHost().SelectDevItem(&pane->m_DevInfo);
  else if (pane->m_bVssWatch)
    LiveHost().SelectVssItem(&pane->m_VssItem);
  pane->setFocus();
  return 0;
}

void CVideoManagerDlg::OnPaneMouse(CVideoWnd* pane, int message) {
  const int n = PaneIndexOf(pane);
  if (n >= 0) OnPaneMouse(message, n);
}

int CVideoManagerDlg::SelectPane(int n) {
  if (!Pane(n)) return 0;
  if (n != m_nSelWnd && m_bSoundOn) MoveSound(n);
  RemoveSelectFrame();
  Pane(n)->DrawSelectFrame(true);
  m_nSelWnd = n;
  MakeCurrent();
  return 0;
}

// ---------------------------------------------------------------- keys, lock, messages

int CVideoManagerDlg::HandleKeyMessage(int key) {
  // Counts each Esc handed in here, in full screen or not. Keys that come through keyPressEvent or
  // OnPaneKey go straight to OnKeyDown and are not counted.
  if (key == 27) ++m_nEscKeys;
  return OnKeyDown(key);
}

int CVideoManagerDlg::OnKeyDown(int key) {
  if (key == 27 && m_bFullScreen) {
    ToggleFullScreen();
    LiveHost().FocusMainWindow();
  }
  return 0;
}

void CVideoManagerDlg::OnPaneKey(CVideoWnd*, int key) {
  if (key == Qt::Key_Escape) OnKeyDown(27);
}

void CVideoManagerDlg::OnPaneDrop(CVideoWnd* from, CVideoWnd* to) { ChangeDispWnd(from, to); }
bool CVideoManagerDlg::IsTouring(const CVideoWnd* pane) const {
  const int n = PaneIndexOf(pane);
  return n >= 0 && IsPatrolRunning(n);
}

int CVideoManagerDlg::LockScreen() {
  m_bLocked = true;
  return 0;
}

LRESULT CVideoManagerDlg::OnMessage(UINT msg, WPARAM wParam, platform::Payload& payload) {
  if (msg == WM_PATROL_STEP) {
    const std::string* text = payload.Get<std::string>();
    if (text) OpenPatrolPoint(static_cast<int>(wParam), text->c_str());
    // text points into the payload, so it is released only after the point was opened.
    payload.Reset();
  }
  return 0;
}
