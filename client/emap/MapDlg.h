// The e-map view: the picture of the map shown stretched over the view, the
// hotspots of its sub-maps and the devices placed on it with their names; a
// click on a hotspot opens the sub-map, a click on a device opens the video
// pop-up, a right click opens the map menu, and four mouse tools (whole
// picture, zoom in, zoom out, pan) act on the picture. It owns the model and
// saves it after every change; a save that fails is told to the operator.
// UI thread only.
#pragma once

#include <QCursor>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QWidget>

#include <functional>
#include <list>
#include <string>
#include <vector>

#include "app/ConfigRecords.h"
#include "emap/MapModel.h"
#include "emap/MapVideodlg.h"
#include "emap/MapZoom.h"

class CAddMapDlg;
class CResMsgDlg;

// What the view asks of the page around it: the map trees of the device
// list panes, the confirmations, and (as the pop-up's host) full screen.
class MapViewHost : public MapVideoHost {
 public:
  // A new map in the tree of the pane that serves the page.
  virtual void AddMapItem(const char* /*name*/, const char* /*parent*/) {}
  // The map chosen in the main window's pane and in the page's own.
  virtual void SelectMapItem(const char* /*name*/) {}
  // The serving pane's map tree built again.
  virtual void RebuildMapTree() {}
  // The map or placement lists changed (the panes keep copies for their trees).
  virtual void MapsChanged() {}
  // A system message box with OK and Cancel; true on OK.
  virtual bool Confirm(const QString& text, bool warning) = 0;
};

// One item of the map menu as it shows.
struct MapMenuItem {
  int id = 0;
  QString label;
  bool enabled = true;
};

class CMapDlg : public QWidget {
 public:
  // Map menu commands.
  enum { kAddMap = 32835, kAddSubMap = 32836, kDeleteMap = 32860, kDeleteDevice = 32862, kProperty = 32854,
         kBack = 32837 };
  enum { kToolWhole = 0, kToolZoomIn = 1, kToolZoomOut = 2, kToolPan = 3 };

  explicit CMapDlg(QWidget* parent);
  ~CMapDlg() override;

  // Creates the add-map dialog, the pop-up and the message box, loads the
  // icons, cursors and both map files.
  void OnInitDialog();
  void SetHost(MapViewHost* host);

  // Model operations.
  void LoadMapData();
  // False when a file could not be written (the operator was told).
  bool SaveMapData();
  void AddMap(const QString& name, const QString& picturePath);
  void OnDeleteMap();
  void PlaceDevice(int screenX, int screenY, const DEV_INFO* dev);
  // The channel's placements go (its device id and number, not its name);
  // saved at once.
  void RemoveDevice(const DEV_INFO& dev);
  // The placements of was's channel stand for now's from here on (its id,
  // number and DevName): a device renamed, or one that took another id.
  // Saved at once when anything changed.
  void RenameDevice(const DEV_INFO& was, const DEV_INFO& now);
  // A device renamed from oldName to newName (its record already carries the
  // new name): each placement of a listed channel takes its record's name,
  // one without an id the new name when it had the old one. Saved at once
  // when anything changed.
  void RenameDevice(const char* oldName, const char* newName);
  void OnDeleteDevice();
  void SetDeviceAlarm(const DEV_INFO& dev, int state);
  // The listed record a placement stands for: its channel by id and number
  // (by name for one without an id); null when the device is gone.
  static const DEV_INFO* DeviceOf(const MAP_DEV_INFO& placed);

  // View operations.
  void ShowMap(const char* name);
  void SetMapTool(int tool);
  void SetDeviceListShown(int shown) { m_bDeviceListShown = shown; }
  void ZoomIn();
  void ZoomOut();

  // Mouse handlers, client points (public so that tests drive them as the
  // events would).
  void OnLButtonDown(QPoint pt);
  void OnLButtonUp();
  void OnMouseMove(QPoint pt);
  void OnMouseLeave();
  // Builds the property text and the chosen device, then shows the menu at
  // the global point; returns the command chosen (0 none) after running it.
  int OnRButtonDown(QPoint pt, QPoint global);
  // The menu's items as OnInitMenuPopup labels and greys them.
  std::vector<MapMenuItem> MenuItems() const;
  void OnMenuCommand(int id);
  void OnAddMap();
  void OnAddSubMap();
  void OnProperty();
  void OnBack();

  // How the menu is shown; tests replace it (returns the chosen id, 0 none).
  std::function<int(const std::vector<MapMenuItem>&, QPoint)> m_fnTrackMenu;

  MapModel& Model() { return m_model; }
  const MapModel& Model() const { return m_model; }
  std::list<MAP_INFO>& m_lstMapInfo;
  std::list<MAP_DEV_INFO>& m_lstMapDevInfo;
  const char* CurMap() const { return m_model.m_szCurMap; }
  const char* SelDev() const { return m_szSelDev; }

  CResMsgDlg* MsgDlg() const { return m_pMsgDlg; }
  CAddMapDlg* AddMapDlg() const { return m_pAddMapDlg; }
  CMapVideodlg* VideoDlg() const { return m_pMapVideoDlg; }
  // The cursor the view shows now (the desktop's pointer is never changed).
  Qt::CursorShape CursorShapeNow() const { return cursor().shape(); }
  const QCursor& ToolCursor(int tool) const;
  const QImage& Picture() const { return m_imgPicture; }
  // Where the picture is drawn now (zoom and pan applied).
  QRect DrawnRect() const;

  PicRect m_rcPicture;
  PicPoint m_ptOrigin;
  QRect m_rcView;
  QString m_strTip;
  QPoint m_ptMenu;
  std::string m_strMapPicture;  // GBK, as in the record
  int m_nPicWidth = 0;
  int m_nPicHeight = 0;
  int m_nTool = kToolWhole;
  int m_bToolSet = 0;
  int m_bPanning = 0;
  int m_bAddSubMap = 0;
  int m_bInit = 0;
  int m_bDeviceListShown = 0;
  // Labels are drawn with a whole picture; zoom and pan draw icons only.
  bool m_bLabels = true;
  int m_nSaveFailures = 0;

 protected:
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void leaveEvent(QEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;

 private:
  void SaveAndTell();
  void ResetTool();
  void UpdateCursor(QPoint pt);
  void PlacePopup();
  QRect ViewWindowRect() const;
  QString Tip(int captionA, const char* a, int captionB, const char* b) const;

  MapModel m_model;
  MapViewHost* m_pHost = nullptr;
  CResMsgDlg* m_pMsgDlg = nullptr;
  CAddMapDlg* m_pAddMapDlg = nullptr;
  CMapVideodlg* m_pMapVideoDlg = nullptr;
  QImage m_imgPicture;
  QImage m_imgPoint, m_imgCamera, m_imgCameraAlarm;
  QCursor m_hCurZoomIn, m_hCurZoomOut, m_hCurHand, m_hCurArrow;
  char m_szSelDev[1024] = {};
  MAP_DEV_INFO m_selPlaced{};  // the placement m_szSelDev names
  QPoint m_ptPanStart;
};
