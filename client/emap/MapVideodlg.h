// The e-map's video pop-up: one map pane (a CVideoWnd) that plays the device
// clicked on the map, with the pane's own menu for talk, sound, recording and
// snapshots, and full screen on a double click. Created hidden by the map
// view, shown by it, hidden between uses. UI thread only.
#pragma once

#include <QRect>
#include <QWidget>

#include <functional>

#include "app/ConfigRecords.h"

class CVideoWnd;

// What the pop-up needs of the windows around it. With no host set, full
// screen covers the primary screen and nothing else is told.
class MapVideoHost {
 public:
  virtual ~MapVideoHost() = default;
  // Where full screen goes: the e-map page's window while it is on an
  // extended screen, else the main window.
  virtual QRect FullScreenRect() = 0;
  // The main video toolbar's talk and sound buttons back to their idle
  // pictures (177 and 176).
  virtual void ResetToolbarTalk() {}
  virtual void ResetToolbarSound() {}
};

class CMapVideodlg : public QWidget {
 public:
  static constexpr int kWidth = 352;
  static constexpr int kHeight = 288;

  explicit CMapVideodlg(QWidget* parent);
  ~CMapVideodlg() override;

  // Creates the pane over the whole client area; hidden.
  void OnInitDialog();
  void SetHost(MapVideoHost* host) { m_pHost = host; }

  // Plays the device in the pane (the pane replaces what it showed); the
  // caption becomes its name. Always 0.
  int PlayDevice(const DEV_INFO* dev);
  // A talk result of the device-control channel for the device shown.
  void SetTalkStatus(const char* devName, int nValue);
  void ToggleFullScreen();
  // Stops talk, sound, manual recording and the watch, then hides.
  void OnClose();

  bool IsTalking() const;
  bool WantsTalk() const;
  bool IsSoundOn() const;
  // Turns the pane's sound off (another pane takes the sound).
  void CloseSound();

  CVideoWnd* Pane() const { return m_pVideoWnd; }
  int m_bFullScreen = 0;
  int m_bInit = 0;

 protected:
  void resizeEvent(QResizeEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;

 private:
  CVideoWnd* m_pVideoWnd = nullptr;
  MapVideoHost* m_pHost = nullptr;
  QRect m_rcPaneNormal;
  QRect m_rcNormal;
};
