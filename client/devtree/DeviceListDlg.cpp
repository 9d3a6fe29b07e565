/*
 * Runs the device list pane: a tree shown by group, by online state or by map, with a search box,
 * view buttons and dragging of rows. m_nView picks which tree GetDevTree() builds, and
 * m_bRecordScheme marks a tree of recording schemes that changes what clicks do and turns dragging
 * off. Clicks, double clicks and drops turn a row into its device or platform item and hand it to
 * m_host, which does the playing. A rebuild replaces the tree's items, so m_hContextItem is
 * dropped with it. The constructor builds no view; RebuildTree or one of the view methods has to
 * follow.
 */
#include "devtree/DeviceListDlg.h"

#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QTreeWidget>

#include <cstdio>
#include <cstring>

#include "app/AppGlobals.h"
#include "app/AppSettings.h"
#include "app/ChannelNumber.h"
#include "app/CtrlId.h"
#include "app/PageGlobals.h"
#include "app/StrFunc.h"
#include "devtree/TreeNames.h"
#include "platform/MessageWindow.h"
#include "platform/StringTable.h"
#include "platform/WorkerThread.h"
#include "ui/DragImage.h"
#include "ui/GdipButton.h"
#include "ui/ResMsgDlg.h"

// The last device clicked, kept as a copy. OnClickTree writes it for device rows with children and
// for those directly below a group, but not for a channel leaf under a recorder.
DEV_INFO g_SelDevInfo{};

namespace {

// A COLORREF holds blue, green and red from high to low byte, so this is red 0xF7, green 0x71,
// blue 0x21: an orange.
constexpr COLORREF kCaptionHighlight = 0x2171F7;


// False for null, so a click that hit no row can be passed in. Having no children is the whole
// test: an empty group counts as a leaf too.
bool IsLeaf(const QTreeWidgetItem* it) { return it && it->childCount() == 0; }
bool IsTop(const QTreeWidgetItem* it) { return it && it->parent() && !it->parent()->parent(); }

}  // namespace

// Takes over the host, which is later used without a null test and so must be given. Relayout
// comes last because it places all the child widgets.
CDeviceListDlg::CDeviceListDlg(QWidget* parent, std::unique_ptr<DevListHost> host)
    : QWidget(parent), m_host(std::move(host)) {
  setObjectName("CDeviceListDlg");
  m_pMsgBox = new CResMsgDlg(this);
  m_pBackground = new QImage(QString::fromStdString(GetResourceDir() + "Images/DevlistBk.png"));
  m_edit = new QLineEdit(this);
  SetCtrlId(m_edit, 1048);
  m_btnSearch = new CGdipButton(this);
  SetCtrlId(m_btnSearch, 1218);
  m_btnSearch->LoadNormalImage(172, "PNG");
  m_btnSearch->SetTooltip(LoadStr(331));
  m_tree = new QTreeWidget(this);
  SetCtrlId(m_tree, 1031);
  m_tree->setHeaderHidden(true);
  m_tree->setRootIsDecorated(true);
  m_tree->setIconSize(QSize(16, 16));
  m_tree->setStyleSheet("QTreeView::item { height: 20px; }");
  // Every row is 20 px: the view need not measure the rows of a child's
  // thousands of items to lay itself out.
  m_tree->setUniformRowHeights(true);
  // Qt sends a scroll area's mouse events to its viewport, so the drag handling in eventFilter has
  // to watch that and not the tree.
  m_tree->viewport()->installEventFilter(this);
  devtree::KeepNamesApart(m_tree);
  m_btnGroup = new CGdipButton(this);
  SetCtrlId(m_btnGroup, 1032);
  m_btnGroup->SetButtonText(LoadStr(320));
  m_btnOnline = new CGdipButton(this);
  SetCtrlId(m_btnOnline, 1033);
  m_btnOnline->SetButtonText(LoadStr(321));
  m_btnMap = new CGdipButton(this);
  SetCtrlId(m_btnMap, 1255);
  m_btnMap->SetButtonText(LoadStr(329));
  MarkView(kViewGroup);
  connect(m_btnGroup, &QPushButton::clicked, this, [this] { OnBnClickedGroupView(); });
  connect(m_btnOnline, &QPushButton::clicked, this, [this] { OnBnClickedOnlineView(); });
  connect(m_btnMap, &QPushButton::clicked, this, [this] { OnBnClickedSceneView(); });
  connect(m_btnSearch, &QPushButton::clicked, this, [this] { OnSearch(); });
  connect(m_tree, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* it) { OnClickTree(it); });
  m_tree->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(m_tree, &QTreeWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
    OnRClickTree(m_tree->itemAt(pos), m_tree->viewport()->mapToGlobal(pos));
  });
  connect(m_tree, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* it) { OnDblClkTree(it); });
  m_edit->installEventFilter(this);
  Relayout();
}

CDeviceListDlg::~CDeviceListDlg() {
  // A rename still under way loses its answer with the window; its worker
  // ends within the exchange's own time-outs.
  m_renameWnd.reset();
  if (m_renameWorker) m_renameWorker->WaitFinished(500);
  delete m_pBackground;
}

void CDeviceListDlg::ShowMsg(int id) {
  m_nLastMessage = id;
  m_pMsgBox->ShowMessage(LoadStr(static_cast<UINT>(id)), 2);
}

// Changes only the buttons' look; the callers set m_nView themselves before they build the tree.
void CDeviceListDlg::MarkView(int view) {
  struct { CGdipButton* b; int v; } btns[] = {{m_btnGroup, kViewGroup}, {m_btnOnline, kViewOnline}, {m_btnMap, kViewMap}};
  for (auto& b : btns) {
    b.b->LoadNormalImage(b.v == view ? 155 : 156, "PNG");
    b.b->SetCaptionColor(b.v == view ? kCaptionHighlight : 0);
  }
}

// The view buttons keep their 73 pixels whatever the width; the edit and the tree take up the
// rest. At 220 by 400 the buttons start at y 377, the edit ends at x 197 with the search button
// from 198 to 220, and the tree runs from y 24 to 375, two pixels above the buttons.
void CDeviceListDlg::Relayout() {
  const int W = width(), H = height();
  m_btnGroup->setGeometry(1, H - 23, 73, 23);
  m_btnOnline->setGeometry(74, H - 23, 73, 23);
  m_btnMap->setGeometry(147, H - 23, 73, 23);
  m_edit->setGeometry(1, 1, W - 24, 22);
  m_btnSearch->setGeometry(W - 22, 1, 22, 22);
  m_tree->setGeometry(1, 24, W - 2, H - 49);
}

void CDeviceListDlg::resizeEvent(QResizeEvent*) { Relayout(); }

void CDeviceListDlg::paintEvent(QPaintEvent*) {
  QPainter p(this);
  if (m_pBackground && !m_pBackground->isNull()) {
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(rect(), *m_pBackground);
  } else {
    p.fillRect(rect(), QColor(236, 240, 245));
  }
}

void CDeviceListDlg::hideEvent(QHideEvent*) {
  // Hidden mid-drag (its page switched away), the pane loses the pointer:
  // no button-up will end the drag.
  if (m_bDragging) CancelDrag();
}

void CDeviceListDlg::keyPressEvent(QKeyEvent* e) {
  // Esc and Enter never close the page the pane sits on.
  if (e->key() == Qt::Key_Escape || e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) return;
  QWidget::keyPressEvent(e);
}

// Turns mouse events into a drag: a left press is remembered, a far enough move calls OnBeginDrag,
// later moves carry the picture and the release drops the row. Returning true keeps an event from
// the widget; presses and the release of a plain click pass on, so selecting still works.
bool CDeviceListDlg::eventFilter(QObject* obj, QEvent* ev) {
  if (obj == m_edit && ev->type() == QEvent::KeyPress) {
    auto* k = static_cast<QKeyEvent*>(ev);
    if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
      OnSearch();
      return true;
    }
    if (k->key() == Qt::Key_Escape) return true;
  }
  const QEvent::Type t = ev->type();
  if (obj == m_tree->viewport() && t == QEvent::KeyPress && m_bDragging &&
      static_cast<QKeyEvent*>(ev)->key() == Qt::Key_Escape) {
    CancelDrag();
    return true;
  }
  if (obj == m_tree->viewport() &&
      (t == QEvent::MouseButtonPress || t == QEvent::MouseMove || t == QEvent::MouseButtonRelease)) {
    auto* m = static_cast<QMouseEvent*>(ev);
    switch (t) {
      case QEvent::MouseButtonPress:
        if (m->button() == Qt::LeftButton) {
          m_bPressed = true;
          m_pressPos = m->position().toPoint();
        }
        break;
      case QEvent::MouseMove:
        // The distance is across plus down: with a start distance of 10, moving 6 pixels right and
        // 4 down begins a drag.
        if (m_bPressed && !m_bDragging &&
            (m->position().toPoint() - m_pressPos).manhattanLength() >= QApplication::startDragDistance()) {
          // Cleared even if OnBeginDrag refuses the row, so a press is tried once and not again at
          // every further move.
          m_bPressed = false;
          if (OnBeginDrag(m_tree->itemAt(m_pressPos))) {
            // The pointer and Esc come to the tree until the drag ends.
            m_tree->viewport()->grabMouse();
            m_tree->viewport()->grabKeyboard();
          }
        }
        if (m_bDragging) {
          // The tree must not follow the pointer while a row is dragged:
          // its current row is the row pressed, the one the drop carries.
          OnMouseMove(m->globalPosition().toPoint());
          return true;
        }
        break;
      case QEvent::MouseButtonRelease:
        m_bPressed = false;
        if (m_bDragging) {
          // A grab would keep sending input to the viewport, so both end before the drop, which
          // may show a message.
          m_tree->viewport()->releaseMouse();
          m_tree->viewport()->releaseKeyboard();
          // The picture goes before the window under the pointer is looked
          // for: it lies under the pointer itself.
          EndDragImage();
          const QPoint g = m->globalPosition().toPoint();
          OnLButtonUp(g, QApplication::widgetAt(g));
          return true;
        }
        break;
      default: break;
    }
  }
  return QWidget::eventFilter(obj, ev);
}

// Builds the current view anew. m_hContextItem is dropped because it may point to an item the
// build replaces, and the view buttons come back after a recording scheme tree. With the map view
// chosen no tree is built here; ShowSceneView does that.
void CDeviceListDlg::RebuildTree() {
  ++m_nRebuilds;
  m_btnGroup->show();
  m_btnOnline->show();
  m_btnMap->setVisible(m_bSceneButton);
  m_bRecordScheme = false;
  m_hContextItem = nullptr;
  if (m_nView == kViewGroup) GetDevTree()->InitDevTree(m_tree, m_nOwnerKind == 4);
  else if (m_nView == kViewOnline) GetDevTree()->BuildOnlineTree(m_tree, m_nOwnerKind == 4);
}

void CDeviceListDlg::OnBnClickedGroupView() {
  MarkView(kViewGroup);
  m_nView = kViewGroup;
  RebuildTree();
}

void CDeviceListDlg::OnBnClickedOnlineView() {
  MarkView(kViewOnline);
  m_nView = kViewOnline;
  RebuildTree();
}

void CDeviceListDlg::ShowSceneView() {
  MarkView(kViewMap);
  m_nView = kViewMap;
  m_hContextItem = nullptr;
  GetDevTree()->BuildMapTree(m_tree, m_lstMaps);
}

void CDeviceListDlg::OnBnClickedSceneView() {
  ShowSceneView();
  if (m_lstMaps.empty()) return;
  // The map shown stays; only with none shown does the first one open.
  const std::string shown = m_host->ShownMap();
  if (!shown.empty()) {
    SelectMapItem(shown.c_str());
    return;
  }
  m_host->ShowMap(m_lstMaps.front().name);
  SelectMapItem(m_lstMaps.front().name.c_str());
}

void CDeviceListDlg::EnableSceneButton(bool enable) {
  m_bSceneButton = enable;
  m_btnMap->setVisible(enable);
}

// Puts the recording schemes in the tree and hides the view buttons. m_nView is left as it was, so
// a later RebuildTree clears m_bRecordScheme and returns to the view shown before, if that was the
// group or online view.
void CDeviceListDlg::ShowRecordSchemeTree() {
  m_hContextItem = nullptr;
  GetDevTree()->BuildRecordSchemeTree(m_tree);
  m_btnGroup->hide();
  m_btnOnline->hide();
  m_btnMap->hide();
  m_bRecordScheme = true;
}

void CDeviceListDlg::RefreshDeviceIcons() {
  if (m_nView == kViewGroup || m_nView == kViewOnline) GetDevTree()->RefreshDeviceIcons(m_tree);
}

void CDeviceListDlg::RefreshVssIcons() { GetDevTree()->RefreshVssIcons(m_tree); }

void CDeviceListDlg::ApplyVssStates(const std::vector<const VSS_KEPT_ITEM*>& changed, bool onlineChanged) {
  if (changed.empty() || m_bRecordScheme) return;
  // An online change in the online view takes a full rebuild; in other cases only the icons of the
  // changed items are set.
  if (m_nView == kViewOnline && onlineChanged)
    RebuildTree();
  else if (m_nView == kViewGroup || m_nView == kViewOnline)
    GetDevTree()->SetVssStateIcons(m_tree, changed);
}

void CDeviceListDlg::SetAlarmIcon(const DEV_INFO& dev, int bAlarm) {
  if (m_nView == kViewMap) GetDevTree()->SetMapAlarmIcon(m_tree, m_lstMapDevs, dev, 0, bAlarm);
  else GetDevTree()->SetDeviceAlarmIcon(m_tree, dev, 0, bAlarm);
}

void CDeviceListDlg::SetVssAlarmIcon(const VSS_DEV_ITEM& item, int bAlarm) {
  if (m_nView != kViewMap) GetDevTree()->SetVssAlarmIcon(m_tree, item, bAlarm);
}

void CDeviceListDlg::SyncVssServer(std::uintptr_t handle) {
  if (m_bRecordScheme || (m_nView != kViewGroup && m_nView != kViewOnline)) return;
  // The item of an open context menu may be among those made again.
  for (const QTreeWidgetItem* it = m_hContextItem; it; it = it->parent())
    if (it->text(0) == QLatin1String("VSS")) {
      // An ancestor with the text VSS puts the item in the platform branch. With the pointer
      // cleared, an OnAutoPlayGroup chosen from the open menu returns at its null test instead of
      // using a deleted item.
      m_hContextItem = nullptr;
      break;
    }
  GetDevTree()->SyncVssServer(m_tree, handle, m_nView == kViewOnline);
}

void CDeviceListDlg::SelectItemByText(const char* text) {
  QTreeWidgetItem* root = TreeRoot(m_tree);
  if (!root || !text) return;
  root->setExpanded(true);
  for (int i = 0; i < root->childCount(); ++i) root->child(i)->setExpanded(true);
  for (QTreeWidgetItem* it : VisibleItems(m_tree)) {
    if (TreeItemText(it) == text) {
      m_tree->scrollToItem(it, QAbstractItemView::PositionAtTop);
      m_tree->setCurrentItem(it);
      return;
    }
  }
}

// Opens the root and the rows under it, then looks among the visible leaves for the device;
// channels below a closed recorder are not opened for the search.
void CDeviceListDlg::SelectDevItem(const DEV_INFO* dev) {
  QTreeWidgetItem* root = TreeRoot(m_tree);
  if (!root || !dev) return;
  root->setExpanded(true);
  for (int i = 0; i < root->childCount(); ++i) root->child(i)->setExpanded(true);
  for (QTreeWidgetItem* it : VisibleItems(m_tree)) {
    if (!IsLeaf(it)) continue;
    const DEV_INFO* d = TreeItemDev(it);
    if (!d) {
      // A leaf that carries no kind ends the search; one of a kind other than a device is passed
      // over.
      if (TreeItemKindOf(it) == TreeItemKind::None) return;
      continue;
    }
    // Both are compared because a recorder's channels share its DevId and differ by name.
    if (!std::strcmp(d->DevName, dev->DevName) && !std::strcmp(d->DevId, dev->DevId)) {
      m_tree->scrollToItem(it, QAbstractItemView::PositionAtTop);
      m_tree->setCurrentItem(it);
      return;
    }
  }
}

void CDeviceListDlg::SelectVssItem(const VSS_KEPT_ITEM* item) {
  if (!item) return;
  for (QTreeWidgetItem* it : VisibleItems(m_tree)) {
    if (!IsPlatformItem(it) || !IsLeaf(it)) continue;
    const VSS_KEPT_ITEM* k = TreeItemVss(it);
    if (k && !std::strcmp(k->Item.szNodeMac, item->Item.szNodeMac) &&
        !std::strcmp(k->Item.szAddress, item->Item.szAddress) && !std::strcmp(k->Item.szName, item->Item.szName)) {
      m_tree->scrollToItem(it, QAbstractItemView::PositionAtTop);
      m_tree->setCurrentItem(it);
      return;
    }
  }
}

void CDeviceListDlg::SelectMapItem(const char* name) {
  if (!name) return;
  QTreeWidgetItem* it = GetDevTree()->FindItemByText(m_tree, name);
  if (!it) return;
  m_tree->scrollToItem(it, QAbstractItemView::PositionAtTop);
  m_tree->setCurrentItem(it);
}

void CDeviceListDlg::AddMapItem(const char* name, const char* parent) { GetDevTree()->AddMapItem(m_tree, name, parent); }

int CDeviceListDlg::SelectGroupByName(const char* name) {
  QTreeWidgetItem* root = TreeRoot(m_tree);
  if (!root || !name) return 0;
  for (int i = 0; i < root->childCount(); ++i) {
    if (TreeItemText(root->child(i)) == name) {
      m_tree->setCurrentItem(root->child(i));
      // Set as a right click would set it, so OnAutoPlayGroup can play this group without a menu.
      m_hContextItem = root->child(i);
      return 1;
    }
  }
  return 0;
}

// Gives the login handle of the first platform server that lists the item, matched by address and
// node MAC. Null or no match gives -1, which OpenVssChannel passes on to the host unchanged.
long CDeviceListDlg::GetVssHandle(const VSS_DEV_ITEM* item) {
  if (!item) return -1;
  for (const VSS_INFO& s : g_lstVssInfo) {
    if (!s.pDevList) continue;
    for (const VSS_KEPT_ITEM& k : *s.pDevList)
      if (!std::strcmp(k.Item.szAddress, item->szAddress) && !std::strcmp(k.Item.szNodeMac, item->szNodeMac))
        return static_cast<long>(s.hLogin);
  }
  return -1;
}

void CDeviceListDlg::OnSearch() {
  std::string q;
  WideToAnsi(m_edit->text(), q);
  if (q.empty()) return;
  // A nonzero answer from SearchTree brings up message 330; an empty search text has already
  // returned without one.
  if (GetDevTree()->SearchTree(m_tree, q.c_str()) != 0) ShowMsg(330);
}

// Sorts a click by tree level, and the order of the tests matters: a platform server has to be
// caught before the test for children, or it would be handled as a device with channels. The map
// view and the recording scheme tree come first, as their rows carry maps and schemes instead of
// devices.
void CDeviceListDlg::OnClickTree(QTreeWidgetItem* hit) {
  if (m_nView == kViewMap) {
    if (hit && hit != TreeRoot(m_tree)) m_host->ShowMap(TreeItemText(hit));
    return;
  }
  if (m_bRecordScheme) {
    if (IsTop(hit) && TreeItemKindOf(hit) == TreeItemKind::Scheme) {
      m_host->ShowRecordScheme(TreeItemScheme(hit));
    } else {
      m_host->ShowDevGroupInfo(nullptr);
      m_host->OnDevItemClicked(nullptr);
    }
    return;
  }
  if (!hit) {
    m_host->ShowDevGroupInfo(nullptr);
    m_host->OnDevItemClicked(nullptr);
    return;
  }
  DEV_INFO* dev = TreeItemDev(hit);
  if (IsTop(hit)) {
    m_host->ShowDevGroupInfo(TreeItemGroup(hit));
    m_host->OnDevItemClicked(nullptr);
  } else if (IsTop(hit->parent()) && IsPlatformItem(hit)) {
    m_host->OnVssServerClicked(TreeItemText(hit));
  } else if (hit->childCount() > 0) {
    m_host->OnDevItemClicked(dev);
    m_host->ShowDevGroupInfo(nullptr);
    if (dev) g_SelDevInfo = *dev;
  } else if (hit->parent() && hit->parent()->parent() == TreeRoot(m_tree)) {
    if (dev) g_SelDevInfo = *dev;
    m_host->OnDevItemClicked(dev);
    if (dev && dev->nPltDev == 0) m_host->ShowDevGroupInfo(nullptr);
  } else if (IsPlatformItem(hit)) {
    m_host->OnVssItemClicked(TreeItemVss(hit));
  } else if (dev) {
    // The record query and the alarm query pick a channel (the host knows
    // which of them is shown, on the main screen or an extended one).
    m_host->OnChannelItemClicked(dev);
  }
}

// Asks the host to play a platform channel under the key node MAC, colon, address. The unnamed
// flag is not read, so a drop and a double click open it in the same way. For kinds other than 0
// and 4 the channel sent is 0.
void CDeviceListDlg::OpenVssChannel(const VSS_KEPT_ITEM& kept, bool) {
  const VSS_DEV_ITEM& item = kept.Item;
  const long handle = GetVssHandle(&item);
  const std::string key = std::string(item.szNodeMac) + ":" + item.szAddress;
  int stream = item.nStream;
  int channel = 0;
  // The item's channel number (its place in the child's list, not its
  // name), for a drop and a double click alike.
  if (item.nKind == 0 || item.nKind == 4) channel = KeptItemChannel(kept);
  const int panes = m_host->MainGridPaneCount();
  // With g_nAutoSwitchStream on, a main grid of 1, 4, 6 or 8 panes forces stream 1; at 9 panes,
  // say, the item's own nStream is kept.
  if ((panes == 1 || panes == 4 || panes == 6 || panes == 8) && g_nAutoSwitchStream != 0) stream = 1;
  m_host->InviteDeviceVideo(handle, key, stream, channel);
}

// Returns true once it has told the user why the device cannot be played. Offline is tested first,
// so an offline device without a login shows 821 and not 1432.
bool CDeviceListDlg::RefuseDevice(const DEV_INFO& d) {
  if (d.Online == 0) {
    ShowMsg(821);
    return true;
  }
  if (g_nLoginType == 1 && (!d.LoginName[0] || !d.LoginPsw[0])) {
    ShowMsg(1432);
    return true;
  }
  return false;
}

void CDeviceListDlg::OnDblClkTree(QTreeWidgetItem* hit) {
  if (g_nCurPage != 0 || !hit) return;
  if (m_host->IsMemoryOverLimit()) {
    ShowMsg(1424);
    return;
  }
  if (IsPlatformItem(hit) && IsLeaf(hit)) {
    VSS_KEPT_ITEM* k = TreeItemVss(hit);
    if (!k) return;
    if (k->Item.nState == 0) {
      ShowMsg(821);
      return;
    }
    m_host->OnVssItemDoubleClicked(*k);
    // For an item in state 2 or 4 the pane showing it is stopped before the channel is opened
    // again.
    if (k->Item.nState == 2 || k->Item.nState == 4) m_host->StopVssPaneShowing(k->Item);
    OpenVssChannel(*k, false);
    return;
  }
  DEV_INFO* d = TreeItemDev(hit);
  if (!IsLeaf(hit) || !d || RefuseDevice(*d)) return;
  if (d->DevType == DEV_TYPE_NVR) {
    const std::string text = TreeItemText(hit).substr(0, 1023);
    // A recorder row named for a channel sets the channel to play. With 8 channels, Channel-3 sets
    // CurNVRChannel to 3; Channel-9 is out of range and Channel-03 differs from the text built
    // from its number, so both leave it unchanged.
    if (text.find("Channel") != std::string::npos) {
      const int n = ChannelNumberOfName(text.c_str());
      char expect[64];
      std::snprintf(expect, sizeof expect, "Channel-%d", n);
      if (n >= 1 && n <= d->NVRChannels && text == expect) d->CurNVRChannel = n;
    }
  }
  // Each play of a camera starts from DefRes, replacing what Resolution held. The copy takes the
  // size of DefRes, so Resolution must be at least as large.
  if (d->DevType == DEV_TYPE_IPC) std::memcpy(d->Resolution, d->DefRes, sizeof d->DefRes);
  m_host->PlayOnSelPane(d);
}

// Accepts childless rows at least two levels below the root, so neither the root nor a group can
// be dragged. The row is made current because OnLButtonUp reads the dropped item from there. The
// caller grabs mouse and keyboard when this returns true.
bool CDeviceListDlg::OnBeginDrag(QTreeWidgetItem* hit) {
  if (m_bRecordScheme || !IsLeaf(hit) || !hit->parent() || !hit->parent()->parent()) return false;
  m_tree->setCurrentItem(hit);
  m_bDragging = true;
  // The row's picture, its hot spot 10 pixels in from its top left; it shows
  // at the pointer's first move.
  m_pDragImage = std::make_unique<ui::DragImage>(ui::DragImage::ItemPicture(*m_tree, *hit), QPoint(10, 10));
  return true;
}

void CDeviceListDlg::OnMouseMove(QPoint global) {
  if (m_bRecordScheme || !m_bDragging) return;
  if (m_pDragImage) m_pDragImage->MoveTo(global);
}

void CDeviceListDlg::EndDragImage() { m_pDragImage.reset(); }

// Ends a drag without a drop. The grabs are released only if the viewport still holds them, as a
// hidden pane may have lost them already.
void CDeviceListDlg::CancelDrag() {
  m_bDragging = false;
  m_bPressed = false;
  EndDragImage();
  QWidget* v = m_tree->viewport();
  if (QWidget::mouseGrabber() == v) v->releaseMouse();
  if (QWidget::keyboardGrabber() == v) v->releaseKeyboard();
}

// Ends the drag and hands the row to what lies under the pointer. m_bDragging is cleared before
// the other checks, so each early return below leaves the drag finished.
void CDeviceListDlg::OnLButtonUp(QPoint global, QWidget* under) {
  if (m_bRecordScheme || !m_bDragging) return;
  m_bDragging = false;
  EndDragImage();
  QTreeWidgetItem* item = m_tree->currentItem();
  if (!item) return;
  if (m_host->IsMemoryOverLimit()) {
    ShowMsg(1424);
    return;
  }
  if (IsPlatformItem(item) && IsLeaf(item)) {
    if (m_nOwnerKind != 0 || g_nCurPage != 0) return;
    int where = -1;
    // With no widget under the pointer the channel still opens and where stays -1; over a widget
    // without a parent the drop is ignored. SetVssToMonitor gets 1 for where 1 and 0 for other
    // values.
    if (under) {
      if (!under->parentWidget()) return;
      where = m_host->PrepareVssDropPane(under);
    }
    VSS_KEPT_ITEM* k = TreeItemVss(item);
    if (!k) return;
    if (k->Item.nState == 0) {
      ShowMsg(821);
      return;
    }
    if (k->Item.nState == 2 || k->Item.nState == 4) m_host->StopVssPaneShowing(k->Item);
    OpenVssChannel(*k, true);
    m_host->SetVssToMonitor(where == 1 ? 1 : 0);
    return;
  }
  DEV_INFO* d = TreeItemDev(item);
  if (!d || RefuseDevice(*d)) return;
  if (d->DevType == DEV_TYPE_IPC) std::memcpy(d->Resolution, d->DefRes, sizeof d->DefRes);
  // Owner kinds 4 and 5 fix the target as TV wall or map whatever page is current; other panes
  // follow g_nCurPage. Wall and map get the screen position, while a video pane gets the widget
  // under the pointer.
  const int page = m_nOwnerKind == 4 ? 4 : m_nOwnerKind == 5 ? 5 : g_nCurPage;
  if (m_nOwnerKind == 0 && page == 0) {
    if (under) m_host->DropOnPane(under, d);
  } else if (page == 4) {
    if (d->DevType == DEV_TYPE_DECODER || d->DevType == DEV_TYPE_MULTI_DECODER) m_host->DropOnTVWall(global, d);
    else m_host->DropCameraOnTVWall(global, d);
  } else if (page == 5) {
    m_host->DropOnMap(global, d);
  }
}
