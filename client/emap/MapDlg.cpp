/*
 * Shows one map picture with its sub-map hotspots and device icons, and turns clicks, menu
 * commands and tools into changes of the model or the view. OnInitDialog must run before any
 * input, as it creates the dialogs and loads the icons, cursors and records. A left click goes to
 * a hotspot, then to a device icon, and only then to the current tool. Edits change the model's
 * lists, inform the host if there is one, and save both files. Zoom and pan share m_rcPicture,
 * m_ptOrigin and m_bLabels, from which DrawnRect works out where the picture goes.
 */
#include "emap/MapDlg.h"

#include <QFileInfo>
#include <QImageReader>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

#include <cstring>

#include "app/AppGlobals.h"
#include "app/ConfigDocument.h"
#include "app/DeviceRegistry.h"
#include "app/Log.h"
#include "app/StrFunc.h"
#include "emap/AddMapDlg.h"
#include "live/VideoWndCursor.h"
#include "platform/StringTable.h"
#include "ui/ResMsgDlg.h"

namespace {

// Icons are drawn at natural size with their corner this far up and left of
// the placed point.
constexpr int kIconOffset = 14;

// An empty path, a missing file or an unreadable picture gives a null image, which the painting
// code skips.
QImage ReadImage(const std::string& utf8Path) {
  const QString path = QString::fromUtf8(utf8Path.c_str());
  if (path.isEmpty() || !QFileInfo(path).isFile()) return QImage();
  QImageReader reader(path);
  // An orientation stored in the picture is not applied: it shows as its pixels lie in the file.
  reader.setAutoTransform(false);
  return reader.read();
}

// The picture path of a record (GBK) as a file-system name.
std::string FsPath(const char* gbk) { return GbkToWide(gbk).toStdString(); }

int DefaultTrackMenu(QWidget* owner, const std::vector<MapMenuItem>& items, QPoint at) {
  QMenu menu(owner);
  for (const MapMenuItem& it : items) {
    QAction* a = menu.addAction(it.label);
    a->setData(it.id);
    a->setEnabled(it.enabled);
  }
  QAction* chosen = menu.exec(at);
  // 0 stands for a menu closed without a choice, so no item may use 0 as its id.
  return chosen ? chosen->data().toInt() : 0;
}

}  // namespace

CMapDlg::CMapDlg(QWidget* parent)
    : QWidget(parent), m_lstMapInfo(m_model.m_lstMapInfo), m_lstMapDevInfo(m_model.m_lstMapDevInfo) {
  setObjectName(QStringLiteral("CMapDlg"));
  // Without tracking, Qt sends moves only while a button is held, and the cursor would not change
  // over hotspots and icons.
  setMouseTracking(true);
  m_fnTrackMenu = [this](const std::vector<MapMenuItem>& items, QPoint at) {
    return DefaultTrackMenu(this, items, at);
  };
}

CMapDlg::~CMapDlg() {
  delete m_pMapVideoDlg;
  delete m_pAddMapDlg;
  delete m_pMsgDlg;
}

// May be called before or after OnInitDialog, which passes an earlier host on to the pop-up. A
// host set afterwards misses the MapsChanged call made when the records load.
void CMapDlg::SetHost(MapViewHost* host) {
  m_pHost = host;
  if (m_pMapVideoDlg) m_pMapVideoDlg->SetHost(host);
}

void CMapDlg::OnInitDialog() {
  m_pMsgDlg = new CResMsgDlg(this);
  m_pAddMapDlg = new CAddMapDlg(this);
  m_pAddMapDlg->OnInitDialog();
  // The pop-up is a window of its own over the map, owned by the view.
  m_pMapVideoDlg = new CMapVideodlg(this);
  m_pMapVideoDlg->OnInitDialog();
  m_pMapVideoDlg->SetHost(m_pHost);
  const std::string data = mapfile::Folder();
  m_imgPoint = ReadImage(data + "Point.png");
  m_imgCamera = ReadImage(data + "camera.png");
  m_imgCameraAlarm = ReadImage(data + "camera_alarm.png");
  const std::string images = GetResourceDir() + "Images/";
  m_hCurZoomIn = LoadCursorFile(images + "big.cur", Qt::CrossCursor);
  m_hCurZoomOut = LoadCursorFile(images + "small.cur", Qt::CrossCursor);
  m_hCurHand = LoadCursorFile(images + "hand.cur", Qt::OpenHandCursor);
  m_hCurArrow = LoadCursorFile(images + "aero_arrow.cur", Qt::ArrowCursor);
  LoadMapData();
  m_rcPicture = {0, 0, width(), height()};
  // Set last: until then resizeEvent leaves the view's state alone.
  m_bInit = 1;
}

// ---- model -----------------------------------------------------------------

void CMapDlg::LoadMapData() {
  // Load appends to the lists, so a second call without emptying them would double every record.
  mapfile::RemoveLeftovers();
  mapfile::Load(m_model.m_lstMapInfo, m_model.m_lstMapDevInfo);
  // A placement of an earlier release's file names its device only: it
  // stands for the first listed record of that name, the one a click on it
  // opened then, and keeps that channel's id from the next save on.
  const DeviceRegistry& reg = DeviceRegistry::Shared();
  for (MAP_DEV_INFO& d : m_model.m_lstMapDevInfo) {
    if (d.szDevId[0]) continue;
    const DEV_INFO* first = reg.FindByName(d.szDevName);
    // With no listed device of that name the placement stays unbound: DeviceOf goes on looking it
    // up by name, and the next load tries again.
    if (!first) continue;
    // A first and a last record that differ mean that several share the name, so the choice made
    // is logged.
    if (reg.FindLastByName(d.szDevName) != first)
      WriteLog(6, "CMapDlg: the placement of %s on %s is taken as the device %s's channel %d", d.szDevName, d.szMap,
               first->DevId, DeviceRegistry::ChannelOf(*first));
    MapModel::BindTo(d, *first);
  }
  if (m_pHost) m_pHost->MapsChanged();
}

// A placement without an id, or whose device is no longer listed, is saved under the name it
// already has.
bool CMapDlg::SaveMapData() {
  // Each placement is saved under its device's name of the moment, whatever
  // road renamed the device.
  for (MAP_DEV_INFO& d : m_model.m_lstMapDevInfo)
    if (const DEV_INFO* listed = d.szDevId[0] ? DeviceOf(d) : nullptr) CopyField(d.szDevName, listed->DevName);
  if (mapfile::Save(m_model.m_lstMapInfo, m_model.m_lstMapDevInfo)) return true;
  // The lists keep the change, so the next save that succeeds writes it as well.
  ++m_nSaveFailures;
  if (m_pMsgDlg) m_pMsgDlg->ShowMessage(LoadStr(39701).arg(QString::fromStdString(mapfile::Folder())), 2);
  return false;
}

void CMapDlg::SaveAndTell() {
  // The host is told whether or not the files can be written, since the change stands in memory
  // either way.
  if (m_pHost) m_pHost->MapsChanged();
  SaveMapData();
}

void CMapDlg::AddMap(const QString& name, const QString& picturePath) {
  const std::string gbkName = WideToGbk(name);
  const std::string gbkPath = WideToGbk(picturePath);
  // A sub-map's hotspot goes where the menu was opened.
  const QPoint hot = mapFromGlobal(m_ptMenu);
  if (!m_model.AddMap(gbkName.c_str(), gbkPath.c_str(), m_bAddSubMap, hot.x(), hot.y())) {
    m_pMsgDlg->ShowMessage(LoadStr(1005), 2);
    return;
  }
  // Relies on the model adding new records at the end of the list. A std::list does not move its
  // elements, so the reference holds through the calls below.
  const MAP_INFO& added = m_model.m_lstMapInfo.back();
  if (m_pHost) {
    m_pHost->MapsChanged();
    // A null parent marks a top-level map for the host.
    m_pHost->AddMapItem(added.szName, added.nType == 1 ? added.szParent : nullptr);
  }
  ShowMap(added.szName);
  SaveMapData();
}

void CMapDlg::OnDeleteMap() {
  if (!CurMap()[0]) return;
  // A copy, because the record and the current map both change below.
  const std::string cur = CurMap();
  // Devices on the map or on any map below it go with it: ask first.
  bool devices = false;
  for (const MAP_DEV_INFO& d : m_model.m_lstMapDevInfo) {
    // Walks from the placement's map up through its parents. With a device on "Room" in "Floor" in
    // "Site", deleting "Site" meets Room, Floor, then Site, and asks. The parents must not form a
    // loop, or the walk would not end.
    for (const MAP_INFO* m = m_model.FindMap(d.szMap); m && !devices; m = m->szParent[0] ? m_model.FindMap(m->szParent) : nullptr)
      if (cur == m->szName) devices = true;
    if (devices) break;
  }
  // Without a host nobody can agree, so a map with devices is then kept. A map without devices
  // goes without a question.
  if (devices && !(m_pHost && m_pHost->Confirm(LoadStr(1007), true))) return;
  const std::string parent = m_model.DeleteMap(cur.c_str());
  m_model.SetCurMap(parent.c_str());
  if (m_pHost) {
    m_pHost->MapsChanged();
    // Rebuilt before SelectMapItem below, so that the parent is selected in the new tree.
    m_pHost->RebuildMapTree();
  }
  m_strMapPicture.clear();
  m_imgPicture = QImage();
  // Deleting a top-level map leaves no current map, and the view shows its bare background.
  if (!parent.empty()) {
    ShowMap(parent.c_str());
    if (m_pHost) m_pHost->SelectMapItem(parent.c_str());
  }
  update();
  SaveMapData();
}

void CMapDlg::PlaceDevice(int screenX, int screenY, const DEV_INFO* dev) {
  if (!dev) return;
  // Placements are stored in view pixels, not screen pixels.
  const QPoint pt = mapFromGlobal(QPoint(screenX, screenY));
  // A channel has one placement: dropping it again moves that one to the current map, after a
  // question, instead of adding a second. Without a host the move is refused.
  if (MAP_DEV_INFO* placed = m_model.FindPlacement(*dev)) {
    if (!(m_pHost && m_pHost->Confirm(LoadStr(1006), false))) return;
    MapModel::MoveTo(*placed, CurMap(), pt.x(), pt.y());
    MapModel::BindTo(*placed, *dev);
    SaveAndTell();
    ShowMap(CurMap());
    return;
  }
  m_model.PlaceNew(*dev, pt.x(), pt.y());
  update();
  SaveAndTell();
}

void CMapDlg::RemoveDevice(const DEV_INFO& dev) {
  if (!m_model.RemoveDevice(dev)) return;
  SaveAndTell();
  update();
}

void CMapDlg::RenameDevice(const DEV_INFO& was, const DEV_INFO& now) {
  if (!m_model.RenameDevice(was, now)) return;
  SaveAndTell();
  update();
}

// Several devices can share the old name, so a placement with an id takes its device's listed name
// and not newName. If recorder A's "Channel-2" becomes "Gate", recorder B's placement finds its
// own name unchanged and is skipped. The registry must therefore hold the new name before this is
// called.
void CMapDlg::RenameDevice(const char* oldName, const char* newName) {
  if (!oldName || !newName) return;
  bool any = false;
  for (MAP_DEV_INFO& d : m_model.m_lstMapDevInfo) {
    if (std::strcmp(d.szDevName, oldName) != 0) continue;
    const char* name = newName;
    if (d.szDevId[0]) {
      const DEV_INFO* listed = DeviceOf(d);
      // The device is no longer listed, so there is no way to tell whether the rename meant this
      // placement.
      if (!listed) continue;
      name = listed->DevName;
    }
    if (std::strcmp(d.szDevName, name) == 0) continue;
    CopyField(d.szDevName, name);
    any = true;
  }
  if (!any) return;
  SaveAndTell();
  update();
}

// Works on the placement that the last right click found, not on the pointer's present place.
void CMapDlg::OnDeleteDevice() {
  if (!m_szSelDev[0]) return;
  if (m_model.RemovePlacement(m_selPlaced)) SaveAndTell();
  ShowMap(CurMap());
}

void CMapDlg::SetDeviceAlarm(const DEV_INFO& dev, int state) {
  // Not saved here: the alarm state reaches the file with the next save made for another reason.
  if (m_model.SetDeviceAlarm(dev, state)) update();
}

const DEV_INFO* CMapDlg::DeviceOf(const MAP_DEV_INFO& placed) {
  const DeviceRegistry& reg = DeviceRegistry::Shared();
  // A bound placement finds its own channel or nothing; it never falls back to another device that
  // has the same name.
  return placed.szDevId[0] ? reg.FindChannel(placed.szDevId, placed.nChannel) : reg.FindByName(placed.szDevName);
}

// ---- view ------------------------------------------------------------------

void CMapDlg::ShowMap(const char* name) {
  // A null or unknown name changes nothing and only repaints.
  if (const MAP_INFO* m = name ? m_model.FindMap(name) : nullptr) {
    const std::string picture = m->szPicture;
    // Takes the record's own name, because the argument may be the pointer CurMap returned.
    m_model.SetCurMap(m->szName);
    m_strMapPicture = picture;
    // A map whose picture is gone shows no picture, not the last map's.
    m_imgPicture = ReadImage(FsPath(picture.c_str()));
    m_nPicWidth = m_imgPicture.width();
    m_nPicHeight = m_imgPicture.height();
    // Drops zoom and pan: the picture fills the view again and the labels come back. Callers that
    // show the current map again rely on this.
    m_ptOrigin = {};
    m_rcPicture = {0, 0, width(), height()};
    m_bLabels = true;
  }
  update();
}

// m_bLabels also tells whether the view is unzoomed. While it is set, the position comes from
// m_rcPicture; after a zoom or pan it comes from m_ptOrigin, and m_rcPicture gives only the size.
// An origin of (-100, -50) with a 1600 x 1200 rectangle draws just that, and the widget clips the
// rest.
QRect CMapDlg::DrawnRect() const {
  if (m_rcPicture.Empty()) return rect();
  if (m_bLabels) return QRect(m_rcPicture.left, m_rcPicture.top, m_rcPicture.Width(), m_rcPicture.Height());
  return QRect(m_ptOrigin.x, m_ptOrigin.y, m_rcPicture.Width(), m_rcPicture.Height());
}

void CMapDlg::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), QColor(236, 240, 245));
  if (!m_imgPicture.isNull()) {
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    p.drawImage(DrawnRect(), m_imgPicture);
  }
  const char* cur = CurMap();
  // Needed before the loop: top-level maps have an empty parent, which would equal an empty
  // current name and draw them all as hotspots.
  if (!cur[0]) return;
  // Hotspots and icons are drawn at their stored view points, the same coordinates the hit tests
  // use, so what is drawn and what is clicked agree at any zoom.
  for (const MAP_INFO& m : m_model.m_lstMapInfo)
    if (std::strcmp(m.szParent, cur) == 0 && !m_imgPoint.isNull())
      p.drawImage(QPoint(m.x - kIconOffset, m.y - kIconOffset), m_imgPoint);
  const QFontMetrics fm = p.fontMetrics();
  for (const MAP_DEV_INFO& d : m_model.m_lstMapDevInfo) {
    if (std::strcmp(d.szMap, cur) != 0) continue;
    const QImage& icon = d.nAlarm ? m_imgCameraAlarm : m_imgCamera;
    if (!icon.isNull()) p.drawImage(QPoint(d.x - kIconOffset, d.y - kIconOffset), icon);
    if (!m_bLabels) continue;
    // The listed name wins, so a rename shows at the next repaint; the saved name serves for a
    // device no longer listed.
    const DEV_INFO* listed = DeviceOf(d);
    const QString label = GbkToWide(listed ? listed->DevName : d.szDevName);
    const QSize sz = fm.size(Qt::TextSingleLine, label);
    // The label sits on the icon's top edge, centred on its left edge. For a 60 x 16 text and a
    // device at (200, 100) the box starts at (156, 70) and ends at the icon's top, 86.
    const QRect box(d.x - kIconOffset - sz.width() / 2, d.y - kIconOffset - sz.height(), sz.width(), sz.height());
    // The default look of a label: black text on an opaque white box.
    p.fillRect(box, Qt::white);
    p.setPen(Qt::black);
    p.drawText(box, Qt::AlignCenter, label);
  }
}

void CMapDlg::ZoomIn() {
  m_rcPicture = ZoomInStep(m_rcPicture, width(), height(), m_nPicWidth, m_nPicHeight);
  // The origin must follow the new rectangle, because DrawnRect reads the position from it once
  // m_bLabels is off.
  m_ptOrigin = {m_rcPicture.left, m_rcPicture.top};
  m_bLabels = false;
  update();
}

void CMapDlg::ZoomOut() {
  m_rcPicture = ZoomOutStep(m_rcPicture, width(), height(), m_nPicWidth, m_nPicHeight);
  m_ptOrigin = {m_rcPicture.left, m_rcPicture.top};
  m_bLabels = false;
  update();
}

void CMapDlg::SetMapTool(int tool) {
  if (!CurMap()[0]) return;
  // Until a tool has been chosen once, UpdateCursor shows the plain arrow.
  m_bToolSet = 1;
  m_nTool = tool;
  if (tool == kToolWhole) ShowMap(CurMap());
  // Changes the cursor at once instead of at the next mouse move.
  if (underMouse()) UpdateCursor(mapFromGlobal(QCursor::pos()));
}

const QCursor& CMapDlg::ToolCursor(int tool) const {
  switch (tool) {
    case kToolZoomIn: return m_hCurZoomIn;
    case kToolZoomOut: return m_hCurZoomOut;
    case kToolPan: return m_hCurHand;
    default: return m_hCurArrow;
  }
}

// Called after a click opened a map or a device, so that the next click on bare ground does not
// zoom or pan.
void CMapDlg::ResetTool() {
  if (m_nTool != kToolWhole) {
    m_nTool = kToolWhole;
    setCursor(m_hCurArrow);
  }
}

// The tools' cursors belong to the view alone: the desktop's pointer stays
// as it is, and leaving the view shows whatever lies under the pointer.
void CMapDlg::UpdateCursor(QPoint pt) {
  // Tested before the tool, as in OnLButtonDown: over a hotspot or an icon a click opens it
  // whatever the tool.
  if (m_model.HotspotAt(pt.x(), pt.y()) || m_model.DeviceAt(pt.x(), pt.y())) {
    setCursor(Qt::PointingHandCursor);
    return;
  }
  setCursor(m_bToolSet ? ToolCursor(m_nTool) : m_hCurArrow);
}

QRect CMapDlg::ViewWindowRect() const { return QRect(mapToGlobal(QPoint(0, 0)), size()); }

void CMapDlg::PlacePopup() {
  if (!m_pMapVideoDlg || m_pMapVideoDlg->m_bFullScreen) return;
  const QRect v = ViewWindowRect();
  // Puts the pop-up's bottom right corner at the view's centre, in screen coordinates. For an 800
  // x 600 view at (100, 50) that corner is at (500, 350).
  m_pMapVideoDlg->setGeometry(v.left() + v.width() / 2 - CMapVideodlg::kWidth,
                              v.top() + v.height() / 2 - CMapVideodlg::kHeight, CMapVideodlg::kWidth,
                              CMapVideodlg::kHeight);
}

void CMapDlg::OnLButtonDown(QPoint pt) {
  if (const MAP_INFO* hot = m_model.HotspotAt(pt.x(), pt.y())) {
    const std::string name = hot->szName;
    ShowMap(name.c_str());
    if (m_pHost) m_pHost->SelectMapItem(name.c_str());
    ResetTool();
    return;
  }
  if (const MAP_DEV_INFO* placed = m_model.DeviceAt(pt.x(), pt.y())) {
    const DEV_INFO* listed = DeviceOf(*placed);
    // The click ends here for a device no longer listed; the tool does not get it.
    if (!listed) return;
    // PlayDevice gets a copy that ends with this block, so it must not keep the pointer, and
    // changes it makes do not reach the registry.
    DEV_INFO dev = *listed;
    m_pMapVideoDlg->PlayDevice(&dev);
    PlacePopup();
    m_pMapVideoDlg->show();
    m_pMapVideoDlg->raise();
    ResetTool();
    return;
  }
  switch (m_nTool) {
    case kToolZoomIn: ZoomIn(); break;
    case kToolZoomOut: ZoomOut(); break;
    case kToolPan:
      m_bPanning = 1;
      m_ptPanStart = pt;
      break;
    default: break;
  }
}

void CMapDlg::OnLButtonUp() { m_bPanning = 0; }

void CMapDlg::OnMouseMove(QPoint pt) {
  UpdateCursor(pt);
  if (m_nTool != kToolPan || !m_bPanning) return;
  const PicPoint d{pt.x() - m_ptPanStart.x(), pt.y() - m_ptPanStart.y()};
  // The start moves along with the pointer, so each step adds only the new distance: from x 100 to
  // 110 to 115 gives 10, then 5.
  m_ptPanStart = pt;
  if (d.x == 0 && d.y == 0) return;
  // The first pan of an unzoomed picture starts where DrawnRect has been drawing it; a stale
  // origin would make it jump.
  if (m_bLabels) m_ptOrigin = {m_rcPicture.left, m_rcPicture.top};
  m_ptOrigin = PanStep(m_ptOrigin, d, width(), height(), m_rcPicture);
  m_bLabels = false;
  update();
}

void CMapDlg::OnMouseLeave() {
  // Ends the pan, so that coming back into the view does not go on with it.
  m_bPanning = 0;
  setCursor(m_hCurArrow);
}

QString CMapDlg::Tip(int captionA, const char* a, int captionB, const char* b) const {
  // One call with all four texts: a "%1" inside a path or name is then not replaced in its turn.
  return QStringLiteral("%1:%2\n%3:%4").arg(LoadStr(captionA), GbkToWide(a), LoadStr(captionB), GbkToWide(b));
}

int CMapDlg::OnRButtonDown(QPoint pt, QPoint global) {
  m_strTip.clear();
  const char* cur = CurMap();
  // The last match wins. Sub-maps are added after their parent, so a hotspot under the pointer
  // replaces the current map's text, and a device found below replaces both.
  for (const MAP_INFO& m : m_model.m_lstMapInfo) {
    if (cur[0] && std::strcmp(m.szName, cur) == 0)
      m_strTip = Tip(1000, m.szPicture, 1001, m.szName);
    else if (cur[0] && std::strcmp(m.szParent, cur) == 0 && MapModel::Near(m.x, m.y, pt.x(), pt.y()))
      m_strTip = Tip(1000, m.szPicture, 1002, m.szName);
  }
  // Cleared first, so that a right click on bare ground leaves the delete-device item disabled.
  std::memset(m_szSelDev, 0, sizeof m_szSelDev);
  m_selPlaced = MAP_DEV_INFO{};
  if (const MAP_DEV_INFO* placed = m_model.DeviceAt(pt.x(), pt.y())) {
    CopyField(m_szSelDev, placed->szDevName);
    // A copy, so that it does not depend on the list staying unchanged while the menu is open.
    m_selPlaced = *placed;
    if (const DEV_INFO* d = DeviceOf(*placed)) m_strTip = Tip(1003, d->DevName, 1004, d->IPAddr);
  }
  // Kept beyond the menu: AddMap places a new sub-map's hotspot at this point.
  m_ptMenu = global;
  const int chosen = m_fnTrackMenu ? m_fnTrackMenu(MenuItems(), global) : 0;
  if (chosen) OnMenuCommand(chosen);
  return chosen;
}

// Reads the selection that OnRButtonDown has just made, so it must be called after it. Items that
// are always enabled can still have nothing to do; their handlers then return at once.
std::vector<MapMenuItem> CMapDlg::MenuItems() const {
  return {
      {kAddMap, LoadStr(942), true},
      {kAddSubMap, LoadStr(943), CurMap()[0] != 0},
      {kDeleteMap, LoadStr(944), true},
      {kDeleteDevice, LoadStr(945), m_szSelDev[0] != 0},
      {kProperty, LoadStr(946), true},
      {kBack, LoadStr(947), true},
  };
}

void CMapDlg::OnMenuCommand(int id) {
  switch (id) {
    case kAddMap: OnAddMap(); break;
    case kAddSubMap: OnAddSubMap(); break;
    case kDeleteMap: OnDeleteMap(); break;
    case kDeleteDevice: OnDeleteDevice(); break;
    case kProperty: OnProperty(); break;
    case kBack: OnBack(); break;
    default: break;
  }
}

void CMapDlg::OnAddMap() {
  // The dialog does not block, so this flag carries the choice until its Add button calls AddMap.
  m_bAddSubMap = 0;
  m_pAddMapDlg->Reset();
  m_pAddMapDlg->ShowCentredOver(ViewWindowRect());
}

void CMapDlg::OnAddSubMap() {
  if (!CurMap()[0]) return;
  m_bAddSubMap = 1;
  m_pAddMapDlg->Reset();
  m_pAddMapDlg->ShowCentredOver(ViewWindowRect());
}

void CMapDlg::OnProperty() {
  // Shows the text that the last right click put together.
  if (!m_strTip.isEmpty()) m_pMsgDlg->ShowMessage(m_strTip, 2);
}

void CMapDlg::OnBack() {
  const MAP_INFO* m = m_model.FindMap(CurMap());
  // A top-level map has no parent to go back to.
  if (!m || !m->szParent[0]) return;
  const std::string parent = m->szParent;
  ShowMap(parent.c_str());
  if (m_pHost) m_pHost->SelectMapItem(parent.c_str());
}

// ---- events ----------------------------------------------------------------

void CMapDlg::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  if (!m_bInit) return;
  // A new size drops the zoom.
  m_rcPicture = {0, 0, width(), height()};
  m_ptOrigin = {};
  m_bLabels = true;
  // A hidden pop-up is left alone, since it is placed each time it opens.
  if (m_pMapVideoDlg && m_pMapVideoDlg->isVisible()) PlacePopup();
  if (m_pAddMapDlg && m_pAddMapDlg->isVisible()) {
    const QRect v = ViewWindowRect();
    // Only the height is centred again: for a 600-pixel view at 50 and a dialog 132 high, y
    // becomes 284.
    m_pAddMapDlg->move(m_pAddMapDlg->x(), v.top() + (v.height() - m_pAddMapDlg->height()) / 2);
  }
}

void CMapDlg::mousePressEvent(QMouseEvent* e) {
  const QPoint pt = e->position().toPoint();
  if (e->button() == Qt::LeftButton) OnLButtonDown(pt);
  else if (e->button() == Qt::RightButton) OnRButtonDown(pt, e->globalPosition().toPoint());
}

void CMapDlg::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) OnLButtonUp();
}

void CMapDlg::mouseMoveEvent(QMouseEvent* e) { OnMouseMove(e->position().toPoint()); }

void CMapDlg::leaveEvent(QEvent* e) {
  OnMouseLeave();
  QWidget::leaveEvent(e);
}

void CMapDlg::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Escape) {
    // Accepted so that the key does not travel on to the parent window, where Enter or Esc could
    // close a dialog.
    e->accept();
    return;
  }
  QWidget::keyPressEvent(e);
}
