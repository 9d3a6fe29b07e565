// The e-map page (page 5 of the main window): the frame around the map view,
// with a device list pane and a video toolbar of its own that it shows only
// while the main window has moved it to an extended screen; on the main
// screen the main window's pane and toolbar serve it. As the view's host it
// keeps both panes' map trees in step with the model. UI thread only.
#pragma once

#include <QWidget>

#include <memory>
#include <string>

#include "devtree/DeviceListDlg.h"
#include "emap/MapDlg.h"
#include "ui/Rect.h"

class CVideoToolbarDlg;
class VideoToolbarHost;

class CMapManagerDlg : public QWidget, public MapViewHost {
 public:
  explicit CMapManagerDlg(const RECT& rect);
  ~CMapManagerDlg() override;

  // Template 323, as a child of the main window: the view, the page's own
  // device list pane (drops go to the map) and toolbar (the e-map bar).
  // mainList: the main window's pane, which serves the page on the main
  // screen; mainBar: the main window's toolbar (talk and sound buttons).
  void Create(QWidget* parent, VideoToolbarHost* barHost = nullptr, std::unique_ptr<DevListHost> listHost = nullptr,
              CDeviceListDlg* mainList = nullptr, CVideoToolbarDlg* mainBar = nullptr);

  // 1 while the page is on an extended screen (own pane and toolbar shown).
  void ShowDeviceList(int flag);
  void Relayout();

  // The video pop-up closes (stops talk, sound, recording and watch).
  void CloseVideoPopup();
  bool PopupWantsTalk() const;
  bool PopupTalking() const;
  bool PopupSoundOn() const;
  void ClosePopupSound();
  // A talk result for the pane label (DevName, or "IPAddr-DevName" of a
  // recorder channel).
  void SetPopupTalk(const std::string& label, int state);
  void TogglePopupFullScreen();
  // A blink step of a device's alarm: the page's own tree and the map.
  void SetDeviceAlarm(const DEV_INFO& dev, int state);
  void RebuildDevTree();
  void RefreshDevIcons();

  CMapDlg* MapView() const { return m_pMapDlg; }
  CDeviceListDlg* OwnDeviceList() const { return m_pDevListDlg; }
  CVideoToolbarDlg* Toolbar() const { return m_pVideoToolbar; }

  // MapViewHost.
  void AddMapItem(const char* name, const char* parent) override;
  void SelectMapItem(const char* name) override;
  void RebuildMapTree() override;
  void MapsChanged() override;
  bool Confirm(const QString& text, bool warning) override;
  QRect FullScreenRect() override;
  void ResetToolbarTalk() override;
  void ResetToolbarSound() override;

  // The confirmation box; tests replace it (true on OK).
  std::function<bool(const QString&, bool)> m_fnConfirm;

  int m_bInit = 0;
  int m_bShowDevList = 0;
  int m_nExtMonitor = 0;
  RECT m_rcPage;

 protected:
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;

 private:
  CDeviceListDlg* ServingList() const;

  CVideoToolbarDlg* m_pVideoToolbar = nullptr;
  CDeviceListDlg* m_pDevListDlg = nullptr;
  CMapDlg* m_pMapDlg = nullptr;
  CDeviceListDlg* m_pMainList = nullptr;
  CVideoToolbarDlg* m_pMainBar = nullptr;
};
