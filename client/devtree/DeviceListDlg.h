// The device list pane: search box, one device tree and three view buttons.
// It hands its tree to the shared builder and decides what a click, a double
// click, a drag and a drop on the tree do. What it asks of the main window
// and the pages goes through a host (DevListHost), so that the pane can be
// driven without them.
#pragma once

#include <QPoint>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/ConfigRecords.h"
#include "devtree/DevTree.h"

class CGdipButton;
class CResMsgDlg;
class QLineEdit;
class QTreeWidget;
class QTreeWidgetItem;
namespace ui {
class DragImage;
}  // namespace ui
namespace platform {
class MessageWindow;
class WorkerThread;
}  // namespace platform

// What the pane asks of the main window and the pages.
class DevListHost {
 public:
  virtual ~DevListHost() = default;
  virtual bool IsMemoryOverLimit() = 0;
  virtual void ShowDevGroupInfo(const DEV_GROUP_INFO*) {}
  // The clicks that pick what the pages show (the record and alarm queries
  // among them); every host says what it does with them.
  virtual void OnDevItemClicked(const DEV_INFO*) = 0;
  virtual void OnVssItemClicked(const VSS_KEPT_ITEM*) = 0;
  // A platform server's item (directly under "VSS"), by its text.
  virtual void OnVssServerClicked(const std::string&) {}
  virtual void ShowRecordScheme(REC_SCHEME_INFO*) {}
  // A channel below a device (a recorder's channel, a video server's stream).
  virtual void OnChannelItemClicked(const DEV_INFO*) = 0;
  virtual void ShowMap(const std::string&) {}
  // The map the e-map view shows ("" when none).
  virtual std::string ShownMap() { return {}; }
  virtual void DropOnPane(QWidget* under, DEV_INFO* dev) = 0;
  virtual void DropOnTVWall(QPoint, DEV_INFO*) {}
  virtual void DropCameraOnTVWall(QPoint, DEV_INFO*) {}
  virtual void DropOnMap(QPoint, DEV_INFO*) {}
  virtual void PlayOnSelPane(DEV_INFO* dev) = 0;
  // A platform channel dropped at a window: selects the pane found there
  // and stops what it shows; -1 no pane, 0 a pane of the main grid, 1 of an
  // extended-screen grid.
  virtual int PrepareVssDropPane(QWidget*) { return -1; }
  // Stops the main-grid pane that shows the platform channel (re-open).
  virtual void StopVssPaneShowing(const VSS_DEV_ITEM&) {}
  // A platform channel is double-clicked on the live page: the pane selected
  // before the double click's first click is the selected pane again.
  virtual void OnVssItemDoubleClicked(const VSS_KEPT_ITEM&) {}
  virtual int MainGridPaneCount() { return 16; }
  virtual void InviteDeviceVideo(long handle, const std::string& key, int stream, int channel) = 0;
  virtual void SetVssToMonitor(int) {}
  // Group commands.
  virtual void RebuildAllDevTrees() {}
  virtual bool ConfirmDeleteBusy() { return false; }
  virtual void StopWatch(DEV_INFO*) {}
  virtual void ForgetDevice(const char* /*ipAddr*/) {}
  virtual void RemoveMapDevice(const DEV_INFO& /*dev*/) {}
  virtual std::string LocalMac() { return {}; }
  virtual void ReportDeviceState(const std::string& /*key*/, int /*channel*/, int /*state*/) {}
  virtual void NotifyUpdateDeviceList() {}
  // Auto play. Grid 0 is the main grid, 1..3 the extended-screen grids
  // (only while MonitorMode is on); -100 = the pane lies beyond the grid's
  // layout; GridExists false = no such grid.
  virtual bool GridExists(int grid) { return grid == 0; }
  virtual int AddWatch(int /*grid*/, int /*pane*/, DEV_INFO*) { return -100; }
  // Stops every pane of the main grid and the extended grids (platform
  // channels and streams); returns the panes the grids show in all.
  virtual int StopAllPanesForVss() { return 0; }
  virtual void Pause(int /*ms*/) {}
  // The rename dialog: true on OK with name edited in place.
  virtual bool AskNewName(std::string& name);
  // The cloud service's rename: 0 when it took the new name. The function
  // runs on a worker thread and must hold nothing of the host.
  using CloudRename = std::function<int(const std::string& devId, const std::string& utf8Name,
                                        const std::string& login, const std::string& password)>;
  virtual CloudRename CloudRenameFunction();
  // The service took the new name: the device is renamed as the device
  // page renames one, keeping its places.
  virtual void RenameDevice(const std::string& /*devId*/, const std::string& /*name*/) {}
};

class CDeviceListDlg : public QWidget {
 public:
  enum { kViewGroup = 1, kViewOnline = 2, kViewMap = 3 };

  // host: what the pane asks of the main window and the pages (required).
  CDeviceListDlg(QWidget* parent, std::unique_ptr<DevListHost> host);
  ~CDeviceListDlg() override;

  void RebuildTree();
  void OnBnClickedGroupView();
  void OnBnClickedOnlineView();
  void OnBnClickedSceneView();
  void ShowSceneView();
  void ShowRecordSchemeTree();
  void RefreshDeviceIcons();
  void RefreshIcons() { RefreshDeviceIcons(); }
  void RefreshVssIcons();
  // Platform items whose states changed: their pictures, or the whole tree
  // when the view sorts by on line and one went off line or came back.
  void ApplyVssStates(const std::vector<const VSS_KEPT_ITEM*>& changed, bool onlineChanged);
  // A device's alarm mark: its own items (device and channel), or in the
  // map view the maps it is placed on.
  void SetAlarmIcon(const DEV_INFO& dev, int bAlarm);
  void SetVssAlarmIcon(const VSS_DEV_ITEM& item, int bAlarm);
  // A platform server logged in, listed or lost: its folder only is made
  // again (or taken away) in the group and on-line views.
  void SyncVssServer(std::uintptr_t handle);
  void SelectDevItem(const DEV_INFO* dev);
  void SelectItemByText(const char* text);
  void SelectItemByName(const char* text) { SelectItemByText(text); }
  void SelectVssItem(const VSS_KEPT_ITEM* item);
  void SelectMapItem(const char* name);
  void AddMapItem(const char* name, const char* parent);
  int SelectGroupByName(const char* name);
  static long GetVssHandle(const VSS_DEV_ITEM* item);
  // Button 1255, the map-list view.
  void EnableSceneButton(bool enable);

  // Handlers (public so that tests drive them as the tree's events would).
  void OnSearch();
  void OnClickTree(QTreeWidgetItem* hit);
  void OnDblClkTree(QTreeWidgetItem* hit);
  bool OnBeginDrag(QTreeWidgetItem* hit);
  void OnMouseMove(QPoint global);
  void OnLButtonUp(QPoint global, QWidget* under);
  // Esc while dragging: the drag ends without a drop.
  void CancelDrag();

  // Context menus (menu 210 / 344 with a sub-menu; 0 = no menu).
  struct MenuChoice { int menu = 0; int sub = 0; };
  MenuChoice ChooseMenu(QTreeWidgetItem* hit);
  void OnRClickTree(QTreeWidgetItem* hit, QPoint global);
  void OnAutoPlayGroup();
  void OnSortAsc();
  void OnSortDesc();
  void OnDeleteGroupDevs();
  int OnMoveUp();
  int OnMoveDown();
  // Asks the new name, then has the cloud service take it on a worker; the
  // record is renamed when the answer comes. One rename at a time.
  void OnRename();
  bool RenameBusy() const { return m_bRenaming; }
  // Sorts the group's records to the end of g_lstDevInfo; the number moved.
  static int SortGroupDevices(const std::string& group, bool descending);
  // -1 no device selected, 1 nothing moved (first of the list), else 0.
  int MoveDeviceBlock(bool up);

  QTreeWidget* Tree() const { return m_tree; }
  QLineEdit* SearchEdit() const { return m_edit; }
  DevListHost* Host() const { return m_host.get(); }
  // Map lists of the e-map view (set by the e-map page).
  std::vector<MapTreeEntry> m_lstMaps;
  std::vector<MapDevEntry> m_lstMapDevs;

  int m_nOwnerKind = 0;  // 0 main window and most pages, 4 TV wall, 5 e-map
  int m_nView = kViewGroup;
  bool m_bRecordScheme = false;
  bool m_bDragging = false;
  bool m_bSceneButton = true;
  int m_nRebuilds = 0;
  int m_nLastMessage = 0;  // string id of the last message the pane showed
  QTreeWidgetItem* m_hContextItem = nullptr;

 protected:
  void resizeEvent(QResizeEvent*) override;
  void paintEvent(QPaintEvent*) override;
  void keyPressEvent(QKeyEvent*) override;
  void hideEvent(QHideEvent*) override;
  bool eventFilter(QObject* obj, QEvent* ev) override;

 private:
  void ShowMsg(int id);
  void MarkView(int view);
  void Relayout();
  void OpenVssChannel(const VSS_KEPT_ITEM& item, bool fromDrop);
  bool RefuseDevice(const DEV_INFO& dev);
  void SaveAndRebuild();
  std::string m_strRenameName;

  std::unique_ptr<DevListHost> m_host;
  QLineEdit* m_edit = nullptr;
  QTreeWidget* m_tree = nullptr;
  CGdipButton* m_btnGroup = nullptr;
  CGdipButton* m_btnOnline = nullptr;
  CGdipButton* m_btnMap = nullptr;
  CGdipButton* m_btnSearch = nullptr;
  CResMsgDlg* m_pMsgBox = nullptr;
  QImage* m_pBackground = nullptr;
  // The dragged item's picture, from the drag's start to its end.
  std::unique_ptr<ui::DragImage> m_pDragImage;
  void EndDragImage();
  QPoint m_pressPos;
  bool m_bPressed = false;
  // The cloud rename under way: its answer comes back to the window.
  void OnRenameDone(int result, const std::string& devId, const std::string& name);
  bool m_bRenaming = false;
  std::unique_ptr<platform::MessageWindow> m_renameWnd;
  std::unique_ptr<platform::WorkerThread> m_renameWorker;
};

extern DEV_INFO g_SelDevInfo;
