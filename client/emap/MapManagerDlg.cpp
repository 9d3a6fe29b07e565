/*
 * Frames the e-map view and passes calls between it, the main window and the two device list
 * panes. Create builds the children and must come first; Relayout then places them from one flag,
 * m_bShowDevList, which also picks the pane that serves the page. Calls from the view arrive
 * through the MapViewHost overrides and go to the panes. Calls from the main window go down to the
 * view or its video pop-up, and do nothing while that child does not exist.
 */
#include "emap/MapManagerDlg.h"

#include <QKeyEvent>
#include <QMessageBox>
#include <QPainter>

#include <algorithm>
#include <cstring>

#include "app/AppGlobals.h"
#include "app/StrFunc.h"
#include "devtree/DeviceListDlg.h"
#include "live/VideoToolbarDlg.h"
#include "live/VideoWnd.h"
#include "ui/GdiManger.h"
#include "ui/UiCommon.h"

namespace {

constexpr int kBarHeight = 40;
constexpr int kListWidth = 220;
// Leaves a 5 pixel gap to the right of the 220 pixel pane.
constexpr int kViewLeft = 225;

// A pane that serves nothing yet stands in for the page's own (tests, or a
// page created without a host).
class NullListHost : public DevListHost {
 public:
  bool IsMemoryOverLimit() override { return false; }
  void OnDevItemClicked(const DEV_INFO*) override {}
  void OnVssItemClicked(const VSS_KEPT_ITEM*) override {}
  void OnChannelItemClicked(const DEV_INFO*) override {}
  void DropOnPane(QWidget*, DEV_INFO*) override {}
  void PlayOnSelPane(DEV_INFO*) override {}
  void InviteDeviceVideo(long, const std::string&, int, int) override {}
};

}  // namespace

CMapManagerDlg::CMapManagerDlg(const RECT& rect) : m_rcPage(rect) {
  setObjectName(QStringLiteral("CMapManagerDlg"));
  m_fnConfirm = [this](const QString& text, bool warning) {
    QMessageBox box(warning ? QMessageBox::Warning : QMessageBox::Question, ui::UiTitle(), text,
                    QMessageBox::Ok | QMessageBox::Cancel, this);
    // Closing the box without choosing OK counts as a refusal.
    return box.exec() == QMessageBox::Ok;
  };
}

CMapManagerDlg::~CMapManagerDlg() {
  // Deleting a child widget takes it off this page's child list, so the QWidget destructor does
  // not delete it a second time.
  delete m_pVideoToolbar;
  delete m_pDevListDlg;
  delete m_pMapDlg;
}

void CMapManagerDlg::Create(QWidget* parent, VideoToolbarHost* barHost, std::unique_ptr<DevListHost> listHost,
                            CDeviceListDlg* mainList, CVideoToolbarDlg* mainBar) {
  setParent(parent);
  m_pMainList = mainList;
  m_pMainBar = mainBar;
  m_pMapDlg = new CMapDlg(this);
  m_pMapDlg->SetHost(this);
  m_pMapDlg->show();
  // A null listHost is replaced here, so the pane gets a host in either case.
  m_pDevListDlg = new CDeviceListDlg(this, listHost ? std::move(listHost) : std::make_unique<NullListHost>());
  m_pDevListDlg->m_nOwnerKind = 5;
  m_pDevListDlg->hide();
  m_pVideoToolbar = new CVideoToolbarDlg(this, 2, barHost);
  m_pVideoToolbar->setGeometry(10, 0, std::max(width(), m_rcPage.Width()) - 18, kBarHeight);
  m_pVideoToolbar->SetMode(0, 1);
  m_pVideoToolbar->hide();
  // Loads the map files, so it runs after SetHost and after the page's own pane exists: a
  // MapsChanged raised from here finds both panes.
  m_pMapDlg->OnInitDialog();
  // Must precede Relayout, which returns at once while this is 0. That guard also covers resize
  // events that come before the children exist.
  m_bInit = 1;
  Relayout();
  hide();
}

void CMapManagerDlg::ShowDeviceList(int flag) {
  m_bShowDevList = flag;
  if (m_pMapDlg) m_pMapDlg->SetDeviceListShown(flag);
  if (m_pVideoToolbar) m_pVideoToolbar->SetDeviceListShown(flag == 1);
  Relayout();
}

// With the pane shown on a 1200 x 800 page, the pane is 220 x 760 at (0, 40), the toolbar 1182 x
// 40 at (10, 0) and the view 975 x 760 at (225, 40). Without it the view fills the page.
void CMapManagerDlg::Relayout() {
  if (!m_bInit) return;
  const int W = width(), H = height();
  QRect view(0, 0, W, H);
  if (m_bShowDevList) {
    m_pDevListDlg->setGeometry(0, kBarHeight, kListWidth, H - kBarHeight);
    m_pVideoToolbar->setGeometry(10, 0, W - 18, kBarHeight);
    m_pDevListDlg->OnBnClickedSceneView();
    m_pDevListDlg->show();
    m_pVideoToolbar->show();
    view = QRect(kViewLeft, kBarHeight, W - kViewLeft, H - kBarHeight);
  } else {
    m_pDevListDlg->hide();
    m_pVideoToolbar->hide();
  }
  // Set before setGeometry, which can run the view's resizeEvent at once. The rectangle is in page
  // coordinates.
  m_pMapDlg->m_rcView = view;
  m_pMapDlg->setGeometry(view);
}

void CMapManagerDlg::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  Relayout();
}

void CMapManagerDlg::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), QColor(236, 240, 245));
  CGdiManger().DrawImageFile(GetResourceDir() + "Images/Pagebk.jpg", rect(), &p);
}

void CMapManagerDlg::keyPressEvent(QKeyEvent* e) {
  // Accepted here so that these keys do not travel on to the parent window.
  if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Escape) {
    e->accept();
    return;
  }
  QWidget::keyPressEvent(e);
}

// May be null: Create accepts a null mainList, so callers check the result.
CDeviceListDlg* CMapManagerDlg::ServingList() const { return m_bShowDevList ? m_pDevListDlg : m_pMainList; }

void CMapManagerDlg::AddMapItem(const char* name, const char* parent) {
  if (CDeviceListDlg* list = ServingList()) list->AddMapItem(name, parent);
}

void CMapManagerDlg::SelectMapItem(const char* name) {
  for (CDeviceListDlg* list : {m_pMainList, m_pDevListDlg})
    if (list && list->m_nView == CDeviceListDlg::kViewMap) list->SelectMapItem(name);
}

void CMapManagerDlg::RebuildMapTree() {
  // The serving pane is rebuilt whatever it shows; the other one only if its map tree is up.
  for (CDeviceListDlg* list : {m_pMainList, m_pDevListDlg})
    if (list && (list == ServingList() || list->m_nView == CDeviceListDlg::kViewMap)) list->ShowSceneView();
}

void CMapManagerDlg::MapsChanged() {
  std::vector<MapTreeEntry> maps;
  std::vector<MapDevEntry> devs;
  for (const MAP_INFO& m : m_pMapDlg->m_lstMapInfo) maps.push_back({m.szName, m.szParent});
  for (const MAP_DEV_INFO& d : m_pMapDlg->m_lstMapDevInfo) devs.push_back({d.szMap, d.szDevName, d.szDevId, d.nChannel});
  // The pane not serving gets the lists too, so its copies are current when ShowDeviceList swaps
  // the panes. No tree is redrawn here.
  for (CDeviceListDlg* list : {m_pMainList, m_pDevListDlg}) {
    if (!list) continue;
    list->m_lstMaps = maps;
    list->m_lstMapDevs = devs;
  }
}

bool CMapManagerDlg::Confirm(const QString& text, bool warning) { return m_fnConfirm && m_fnConfirm(text, warning); }

QRect CMapManagerDlg::FullScreenRect() {
  if (m_bShowDevList) return QRect(mapToGlobal(QPoint(0, 0)), size());
  QWidget* main = parentWidget() ? parentWidget()->window() : nullptr;
  // Global coordinates in both cases; a page without a parent gives a null rectangle.
  return main ? main->geometry() : QRect();
}

void CMapManagerDlg::ResetToolbarTalk() {
  if (m_pMainBar) m_pMainBar->SetTalkButton(false);
}

void CMapManagerDlg::ResetToolbarSound() {
  if (m_pMainBar) m_pMainBar->ResetSoundButton();
}

void CMapManagerDlg::CloseVideoPopup() {
  if (m_pMapDlg && m_pMapDlg->VideoDlg()) m_pMapDlg->VideoDlg()->OnClose();
}

bool CMapManagerDlg::PopupWantsTalk() const {
  return m_pMapDlg && m_pMapDlg->VideoDlg() && m_pMapDlg->VideoDlg()->WantsTalk();
}

bool CMapManagerDlg::PopupTalking() const {
  return m_pMapDlg && m_pMapDlg->VideoDlg() && m_pMapDlg->VideoDlg()->IsTalking();
}

bool CMapManagerDlg::PopupSoundOn() const {
  return m_pMapDlg && m_pMapDlg->VideoDlg() && m_pMapDlg->VideoDlg()->IsSoundOn();
}

void CMapManagerDlg::ClosePopupSound() {
  // PopupSoundOn has already checked both pointers used here.
  if (PopupSoundOn()) m_pMapDlg->VideoDlg()->CloseSound();
}

void CMapManagerDlg::SetPopupTalk(const std::string& label, int state) {
  CMapVideodlg* popup = m_pMapDlg ? m_pMapDlg->VideoDlg() : nullptr;
  if (!popup || !popup->Pane()) return;
  const DEV_INFO& shown = popup->Pane()->m_DevInfo;
  // For IPAddr "A" and DevName "Gate", both "Gate" and "A-Gate" match. Other labels belong to
  // another pane and are ignored.
  if (label == shown.DevName || label == std::string(shown.IPAddr) + "-" + shown.DevName)
    popup->SetTalkStatus(shown.DevName, state);
}

void CMapManagerDlg::TogglePopupFullScreen() {
  if (m_pMapDlg && m_pMapDlg->VideoDlg()) m_pMapDlg->VideoDlg()->ToggleFullScreen();
}

void CMapManagerDlg::SetDeviceAlarm(const DEV_INFO& dev, int state) {
  if (m_bShowDevList && m_pDevListDlg) m_pDevListDlg->SetAlarmIcon(dev, state);
  if (m_pMapDlg) m_pMapDlg->SetDeviceAlarm(dev, state);
}

void CMapManagerDlg::RebuildDevTree() {
  // The map tree is left alone because RebuildMapTree handles it.
  if (m_pDevListDlg && m_bShowDevList && m_pDevListDlg->m_nView != CDeviceListDlg::kViewMap)
    m_pDevListDlg->RebuildTree();
}

void CMapManagerDlg::RefreshDevIcons() {
  if (m_pDevListDlg && m_bShowDevList) m_pDevListDlg->RefreshIcons();
}
