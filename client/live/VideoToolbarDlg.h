// The one-row button bar under the video grids. Four exist, one per host:
// the main window's (mode 0, re-configured at every page switch), the TV-wall
// page's (1), the e-map page's (2) and the record search page's (3). Every
// button acts through the host on the grids, the pages or the device control;
// the bar keeps only its lock, broadcast and device-list flags.
#pragma once

#include <QString>
#include <QTimer>
#include <QWidget>

#include <map>

#include "live/VideoToolbarHost.h"
#include "platform/WinTypes.h"
#include "ui/GdiManger.h"

class CGdipButton;

class CVideoToolbarDlg : public QWidget {
public:
  // Button ids.
  enum : int {
    kPointer = 1352, kMove = 1353, kZoomIn = 1354, kZoomOut = 1355,
    kFullScreen = 1017, kStream = 1018, kStop = 1019, kCapture = 1020, kTalk = 1021, kSound = 1022,
    kTvWallDraw = 1285, kSidePanel = 1383, kPlayers1 = 1380, kPlayers2 = 1381, kPlayers4 = 1382,
    kBroadcast = 1374, kManualRecord = 1286, kPatrol = 1284, kLinkage = 1282, kFill = 1283, kLock = 1288,
    kStopAll = 1281, kRecordAll = 1289, kFlip = 1287, kSeparator1 = 1384, kSeparator2 = 1385,
  };
  static constexpr int kClockTimerMs = 500;
  static constexpr int kClockMinScreenWidth = 1152;

  // mode 0 main window, 1 TV-wall page, 2 e-map page, 3 record search page.
  // The host may be null until SetHost (the buttons then do nothing).
  CVideoToolbarDlg(QWidget* parent, int mode, VideoToolbarHost* host = nullptr);
  ~CVideoToolbarDlg() override;
  void SetHost(VideoToolbarHost* host) { m_pHost = host; }
  VideoToolbarHost* Host() const { return m_pHost; }

  // bTvWall 1: the tour and TV-wall drawing buttons only; bNoLive 1: the
  // live-only buttons hidden.
  void SetMode(int bTvWall, int bNoLive);
  void ShowPlaybackButtons(bool show);
  void SetDeviceListShown(int shown) { m_bDeviceList = shown; }
  // OK of the close-all question.
  void StopAllWatch();

  // Looks set by the grids and the main window.
  void SetLinkageOff() { SetPicture(kLinkage, 230); }
  void SetRecordAllButton(UINT image, const QString& tooltip);
  void ResetSoundButton() { SetPicture(kSound, 176); }
  void SetSoundButton(bool on) { SetPicture(kSound, on ? 212 : 176); }
  void SetTalkButton(bool on) { SetPicture(kTalk, on ? 211 : 177); }
  void SetManualRecordButton(bool recording);
  void SetFillLook(bool filling) { SetPicture(kFill, filling ? 233 : 232); }
  // A button's picture and tooltip (string id, 0 leaves it), as a grid
  // mirrors its selected pane.
  void SetButtonImage(int button, int png, int tooltip);

  // Button handlers (clicks land here).
  void OnButton(int id);
  void OnLayoutButton(int id);
  // Starts or stops the voice broadcast (button 1374).
  void OnBroadcast();
  // Ends a running broadcast (also the broadcast page's OK).
  void StopBroadcast();

  // Flags.
  int m_bLocked = 0;
  int m_bHover = 0;
  int m_nMode = 0;
  int m_bBroadcast = 0;
  int m_bDeviceList = 0;
  int m_nTvWallMode = 0;   // the last SetMode's bTvWall
  int m_nStopAllWatch = 0;   // close-all confirmations carried out
  UINT m_nRecordAllImage = 331;
  QString m_strRecordAllTip;

  // Inspection.
  CGdipButton* Button(int id) const;
  UINT Picture(int id) const;
  bool ClockRunning() const { return m_clock.isActive(); }
  // The clock's rectangle and background as last drawn.
  QRect ClockRect() const { return m_rcClock; }
  QColor ClockBackground() const;
  // The pane count of a layout button; 0 for another id.
  static int LayoutPanes(int id);

protected:
  void paintEvent(QPaintEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;

private:
  void OnInitDialog();
  void SetPicture(int id, UINT picture);
  void Show(int id, bool show);
  void MoveX(int id, int x);
  void OnTalk();
  void OnSound();
  void OnStopAll();
  void OnPatrol();
  void OnFill();
  void OnMouseTool(int mode);
  void OnLock();
  void OnDefaultRec();
  // The strategy-record look: the last scheme decides whether all are on.
  void SetStrategyRecordLook();

  VideoToolbarHost* m_pHost;
  std::map<int, CGdipButton*> m_buttons;
  std::map<int, UINT> m_pictures;
  QTimer m_clock;
  QRect m_rcClock;
  CGdiManger m_bk;
};
